/*
 * Holds the steps of installing and removing that do not depend on the system, with the questions
 * put to the user. The file work is left to the functions of the system part, such as kur and
 * programKlasorunuSil. Both paths ask the exchange to close before they touch its files.
 */
#include "kurulum.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "kurulum_sistem.h"
#include "mesaj.h"
#include "pencere.h"
#include "yonetim_istemci.h"

namespace santral {
namespace {

// The reason goes to standard error in silent mode too; only the message box is left out.
void kurulumHatasi(const Hata& h, bool sessiz) {
  if (!sessiz) mesaj("K.V.X. kurulamadı:\n\n" + h.mesaj, MesajTuru::hata);
  std::cerr << "kurulum: " << h.mesaj << "\n";
}

}  // namespace

// An executable already at the installed path turns the question into one about updating.
bool kurulsunMu() {
  if (yolVar(kurulumYollari().program))
    return mesaj(std::string("K.V.X. bu dosyadaki sürüme (") + kSurumYazisi +
                     ") güncellensin mi?\n\nAyarlar ve cihaz eşlemeleri korunur. Santral birkaç saniye kapanıp "
                     "yeniden açılır.",
                 MesajTuru::soru);
  return mesaj("K.V.X. bu bilgisayara kurulsun mu?\n\nProgram klasörüne kopyalanır, Başlat menüsüne eklenir ve "
               "bilgisayar açılınca kendiliğinden çalışır.",
               MesajTuru::soru);
}

int kurulum(const std::string& veri, const std::string& yonetim, bool sessiz) {
  // The installed copy has nothing to install over itself, and returning here also leaves the
  // running exchange alone.
  if (!kurulmamis()) return 0;
  santralKapat(veri, yonetim);
  if (Hata h = kur(sessiz)) {
    kurulumHatasi(h, sessiz);
    return 1;
  }
  return 0;
}

int kaldirma(const std::string& veri, const std::string& yonetim, bool sessiz) {
  // A refusal returns before anything is closed or deleted, and still counts as success.
  if (!sessiz && !mesaj("K.V.X. bu bilgisayardan kaldırılsın mı?\n\nSantral kapanır; telefonlar birbirini ve "
                        "dışarıyı arayamaz.",
                        MesajTuru::soruHayirIlk))
    return 0;
  santralKapat(veri, yonetim);
  pencereKapat(veri);

  const KurulumYollari y = kurulumYollari();
  kayitlariSil(y);

  // In silent mode the question is skipped and the data stays, as it does when the answer is no.
  if (!sessiz && mesaj("Ayarlar, cihaz eşlemeleri, görüşme kayıtları, SMS'ler ve sesli mesajlar da silinsin "
                       "mi?\n\nHayır derseniz yeniden kurulunca kaldığı yerden devam eder.",
                       MesajTuru::soruHayirIlk)) {
    bool silindi = false;
    // Ten tries with half a second between them, so about 4.5 seconds of waiting for another
    // program to let go of the folder.
    for (int i = 0; i < 10 && !silindi; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      silindi = yoluSil(veri);
    }
    if (!silindi)
      mesaj("Ayarlar silinemedi; bir program klasörü kullanıyor olabilir:\n\n" + veri +
                "\n\nBilgisayarı yeniden başlatıp bu klasörü elle silebilirsiniz.",
            MesajTuru::hata);
  }

  programKlasorunuSil(y);
  if (!sessiz) mesaj("K.V.X. kaldırıldı.", MesajTuru::bilgi);
  return 0;
}

void eskiyiTemizle() {
  // Only the installed copy cleans up; a copy started from elsewhere leaves the folder as it is.
  if (kurulmamis()) return;
  (void)yoluSil(kurulumYollari().program + ".eski");
}

}  // namespace santral
