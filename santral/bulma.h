#pragma once
// The discovery beacon's limits (Santral::BulmaDinle, santral/bulma_ag.cpp). The beacon
// listens only where the device listener accepts: when that is bound to one address, the
// beacon is bound to it too (an unspecified asked address takes it, another address is
// refused). Answers are limited per source address and in all; the first query left
// unanswered in a minute is logged as "bulma soruları sınırlandı (...): <address>".
#include <chrono>
#include <cstddef>

namespace santral {

// A burst of 4 answers per source address, then one a second; a burst of 32 in all, then
// 20 a second; at most 256 sources remembered (more than the shared bucket can answer while
// a source's bucket refills, so the table never turns one away).
inline constexpr int kBulmaKaynakKova = 4;
inline constexpr std::chrono::milliseconds kBulmaKaynakAralik{1000};
inline constexpr int kBulmaToplamKova = 32;
inline constexpr std::chrono::milliseconds kBulmaToplamAralik{50};
inline constexpr std::size_t kBulmaKaynakSayisi = 256;

}  // namespace santral
