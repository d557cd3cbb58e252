#pragma once
// Bounds answers to outside sources, which may be many and forged: a bucket per source and
// one shared by all. A source is remembered only once it was answered; when `enCokKaynak`
// are remembered, those whose bucket is full again (they lose nothing by it) are forgotten
// to make room, and while none is, a new source is refused. Sized so that the shared
// bucket runs dry before the table fills (enCokKaynak > toplam.kova + kaynak.kova *
// kaynak.aralik / toplam.aralik), the table never turns a source away.
//
// Not thread-safe: one owner.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace santral {

class KaynakSiniri {
 public:
  using Saat = std::chrono::steady_clock;
  struct Olcu {
    int kova;               // tokens at most
    Saat::duration aralik;  // one more token every
  };
  enum class Karar {
    izin,    // answer; a token of the source's bucket and of the shared one is spent
    kaynak,  // the source asked too often (or the table is full of sources still limited)
    toplam,  // all sources together asked too often
  };

  KaynakSiniri(Olcu kaynak, Olcu toplam, std::size_t enCokKaynak)
      : kaynak_(kaynak), toplam_(toplam), enCok_(enCokKaynak), ortak_{toplam.kova, {}} {}

  Karar izin(std::uint64_t kaynak, Saat::time_point simdi = Saat::now());
  std::size_t kaynakSayisi() const { return kaynaklar_.size(); }

 private:
  struct Kova {
    int jeton;
    Saat::time_point dolum;  // when the last token was added

    // Adds the tokens earned since `dolum`, up to `o.kova`.
    void doldur(const Olcu& o, Saat::time_point simdi);
    // Takes a token if there is one.
    bool al(const Olcu& o, Saat::time_point simdi);
  };
  const Olcu kaynak_, toplam_;
  const std::size_t enCok_;
  Kova ortak_;  // starts full
  std::unordered_map<std::uint64_t, Kova> kaynaklar_;
};

}  // namespace santral
