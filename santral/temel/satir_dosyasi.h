#pragma once
// Append-only files of JSON lines kept with one older rotation (history, the audit trail):
// reading their newest records.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "santral/temel/dosya.h"
#include "santral/temel/json.h"

namespace santral {

// The newest `n` records of the file `yeni` and its rotation `eski`, newest first. Both
// files are opened together while `kilit` is held (the writer rotates under it): an open
// file keeps its records whatever is renamed afterwards, so no record is read twice or
// missed. A file that cannot be opened contributes nothing; a line longer than `enUzun`,
// or one that does not decode as T, is skipped and the records after it still count.
template <class T>
std::vector<T> sonKayitlar(const std::string& yeni, const std::string& eski, std::mutex& kilit, std::size_t enUzun,
                           std::size_t n) {
  Dosya dosyalar[2];
  {
    std::lock_guard k(kilit);
    const std::string* yollar[2] = {&yeni, &eski};
    for (int i = 0; i < 2; ++i)
      if (auto d = Dosya::ac(*yollar[i], Acma::oku | Acma::beklemeden)) dosyalar[i] = std::move(*d);
  }
  std::vector<T> sonuc;
  for (Dosya& f : dosyalar) {
    if (!f) continue;
    std::vector<T> dosyadaki;
    if (sonuc.size() < n)
      (void)satirlariOku(f, enUzun, [&](std::string_view satir) {
        T k;
        if (!jsonOku(satir, k)) dosyadaki.push_back(std::move(k));
      });
    (void)f.kapat();
    for (auto it = dosyadaki.rbegin(); it != dosyadaki.rend() && sonuc.size() < n; ++it) sonuc.push_back(std::move(*it));
  }
  return sonuc;
}

}  // namespace santral
