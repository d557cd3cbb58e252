// The status snapshot with 50 devices and 20 calls: the time the exchange's lock is held
// to build it, and the time to encode it afterwards.
#include <benchmark/benchmark.h>

#include "santral/durum.h"
#include "santral/gecici_klasor.h"
#include "santral/sahte_baglanti.h"
#include "santral/santral.h"

namespace santral {
namespace {

struct DoluSantral {
  DoluSantral() {
    s = std::move(*Santral::Yeni(veri.yol()));
    KilitTut k(s->mu);
    std::vector<std::shared_ptr<Baglanti>> bagli;
    for (int i = 0; i < 50; ++i) {
      std::string id = std::to_string(2000 + i);
      s->ayarAlani.ayar.cihazlar.push_back(Cihaz{id, "Cihaz " + id, "K" + id, i == 0, false, Izin{true, false, false, true, {}}});
      auto b = std::make_shared<SahteBaglanti>();
      b->cihazId = id;
      s->cihazAlani.baglar[id] = b;
      bagli.push_back(b);
    }
    for (int i = 0; i < 20; ++i) {
      Cagri& c = s->yeniCagriKilitli(CagriTuru::normal);
      c.kimden = bagli[2 * i]->cihazId;
      c.hedef = bagli[2 * i + 1]->cihazId;
      s->bacakEkleKilitli(c, bagli[2 * i], BacakDurumu::konusuyor);
      s->bacakEkleKilitli(c, bagli[2 * i + 1], BacakDurumu::konusuyor);
    }
  }
  GeciciKlasor veri;
  std::unique_ptr<Santral> s;  // closed before its folder is removed
};

void BM_DurumKilitAltinda(benchmark::State& durum) {
  DoluSantral d;
  for (auto _ : durum) {
    KilitTut k(d.s->mu);
    benchmark::DoNotOptimize(durumKilitli(*d.s));
  }
}
BENCHMARK(BM_DurumKilitAltinda);

void BM_DurumKodlama(benchmark::State& durum) {
  DoluSantral d;
  Durum anlik;
  {
    KilitTut k(d.s->mu);
    anlik = durumKilitli(*d.s);
  }
  for (auto _ : durum) benchmark::DoNotOptimize(jsonYaz(anlik));
}
BENCHMARK(BM_DurumKodlama);

}  // namespace
}  // namespace santral
