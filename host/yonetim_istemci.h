#pragma once
// The host as a client of a running exchange's management port.
#include <chrono>
#include <string>

#include "santral/temel/hata.h"

namespace santral {

inline constexpr std::chrono::milliseconds kYonetimIstekSiniri{2000};

// A window session key from the exchange of this data folder. Fails without any traffic
// when yonetim.jeton cannot be read; a transport error, a status other than 200 (as its
// status line) or a reply without a key ("oturum anahtarı alınamadı") fail too.
Sonuc<std::string> oturumAl(const std::string& veri, const std::string& yonetim);

// Asks the running exchange of this data folder to close and waits (about 10 s at most)
// until it no longer answers. Returns at once when there is no token file or nothing
// answers the request.
void santralKapat(const std::string& veri, const std::string& yonetim);

struct YonetimYaniti {
  int durum = 0;
  std::string durumSatiri;  // "401 Unauthorized"
  std::string govde;
};

// POST "{}" to "http://" + yonetim + yol with the bearer token, within `sinir` for the
// whole exchange; the reply body is bounded.
Sonuc<YonetimYaniti> yonetimePost(const std::string& yonetim, const std::string& yol, const std::string& jeton,
                                  std::chrono::milliseconds sinir = kYonetimIstekSiniri);

}  // namespace santral
