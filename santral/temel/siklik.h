#pragma once
// Bounds how often one kind of event may cost something (a log line): a bucket per kind
// that holds at most `kova` tokens and gains one every `aralik`.
//
// Thread-safe: its own small mutex, a leaf lock (nothing else is taken while it is held).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace santral {

class SiklikSiniri {
 public:
  using Saat = std::chrono::steady_clock;

  SiklikSiniri(int kova, Saat::duration aralik) : kova_(kova), aralik_(aralik) {}

  // True when an event of kind `tur` may go ahead at `simdi`; `atlanan` then gets the
  // number of events of that kind refused since the last one allowed.
  bool izin(const void* tur, std::uint64_t& atlanan, Saat::time_point simdi = Saat::now());

 private:
  struct Kova {
    int jeton;
    Saat::time_point dolum;  // when the last token was added
    std::uint64_t atlanan = 0;
  };
  const int kova_;
  const Saat::duration aralik_;
  std::mutex mu_;
  std::unordered_map<const void*, Kova> kovalar_;  // one per kind; kinds are few and fixed
};

// Bounds answers to outside sources, which may be many and forged: a bucket per source and
// one shared by all. A source is remembered only once it was answered; when `enCokKaynak`
// are remembered, those whose bucket is full again (they lose nothing by it) are forgotten
// to make room, and while none is, a new source is refused. Sized so that the shared
// bucket runs dry before the table fills (enCokKaynak > toplam.kova + kaynak.kova *
// kaynak.aralik / toplam.aralik), the table never turns a source away.
//
// Not thread-safe: one owner.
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
  };
  const Olcu kaynak_, toplam_;
  const std::size_t enCok_;
  Kova ortak_;  // starts full
  std::unordered_map<std::uint64_t, Kova> kaynaklar_;
};

}  // namespace santral
