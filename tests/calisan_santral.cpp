/*
 * Runs a Santral on its own thread and collects its log lines so that a test can wait for them.
 * Construction opens the data folder, hooks the log, applies the caller's changes, listens and
 * only then starts the thread. mu_ guards the captured lines, while settings and pairing codes are
 * reached under the exchange's own s_->mu.
 */
#include "calisan_santral.h"

#include <algorithm>
#include <cstdlib>

namespace santral::test {

CalisanSantral::CalisanSantral(const std::function<void(Santral&)>& hazirla)
    : CalisanSantral(std::string(), hazirla) {}

CalisanSantral::CalisanSantral(const std::string& veri, const std::function<void(Santral&)>& hazirla) {
  if (veri.empty()) {
    klasor_.emplace();
    veri_ = klasor_->yol();
  } else {
    veri_ = veri;
  }
  auto y = Santral::Yeni(veri_);
  if (!y) {
    std::fprintf(stderr, "santral açılamadı: %s\n", y.error().mesaj.c_str());
    std::abort();
  }
  s_ = std::move(*y);
  s_->Gunluk = [this](const std::string& satir) {
    std::lock_guard k(mu_);
    gunluk_.push_back(satir);
    cv_.notify_all();
  };
  if (hazirla) hazirla(*s_);
  if (Hata h = s_->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0")) {
    std::fprintf(stderr, "dinlenemedi: %s\n", h.mesaj.c_str());
    std::abort();
  }
  // Port 0 leaves the choice to the system, so the real addresses are read only after Dinle has
  // succeeded.
  adresler_ = s_->Adresler();
  sun_ = std::thread([this] { (void)s_->Sun(); });  // returns the reason the destructor gives Durdur
}

CalisanSantral::~CalisanSantral() {
  s_->Durdur("test bitti");
  sun_.join();
  // The log callback uses mu_ and gunluk_, which are declared after s_ and would be destroyed
  // before it; resetting here ends the exchange while they still exist.
  s_.reset();
}

std::string CalisanSantral::parmak() { return KimlikParmak(pkixBaytlari(s_->kimlik())); }

std::string CalisanSantral::gunlukBekle(const std::string& parca, std::chrono::milliseconds sure) {
  std::unique_lock k(mu_);
  std::string bulunan;
  // The predicate runs before the first wait, so a line already logged returns at once; the
  // earliest match wins.
  cv_.wait_for(k, sure, [&] {
    for (const auto& g : gunluk_)
      if (g.find(parca) != std::string::npos) {
        bulunan = g;
        return true;
      }
    return false;
  });
  return bulunan;
}

int CalisanSantral::gunlukSay(const std::string& parca) {
  std::lock_guard k(mu_);
  return static_cast<int>(std::count_if(gunluk_.begin(), gunluk_.end(),
                                        [&](const std::string& g) { return g.find(parca) != std::string::npos; }));
}

std::string CalisanSantral::gunlukMetni() {
  std::lock_guard k(mu_);
  std::string metin;
  for (const auto& g : gunluk_) metin += g + "\n";
  return metin;
}

void CalisanSantral::cihazEkle(const Cihaz& c) {
  KilitTut k(s_->mu);
  s_->ayarAlani.ayar.cihazlar.push_back(c);
}

std::string CalisanSantral::kod() {
  KilitTut k(s_->mu);
  return s_->eslemeKoduKilitli();
}

}  // namespace santral::test
