#pragma once
// Keypad tones in a greeting call: the caller's keys arrive only as dual tones (DTMF) inside
// the 16 kHz audio. dtmfKare decides per 20 ms frame whether one valid dual tone fills it;
// dtmfOkuyucu turns the run of frames of one call into single key presses.
//
// Keys: '0'-'9', '*', '#', 'A'-'D'; 0 means none.
#include <cstdint>
#include <span>

#include "santral/sifre.h"  // kCerceveOrnek

namespace santral {

// Goertzel filter power of the samples at `frekans` Hz, sample rate 16,000: the squared
// magnitude of the samples' Fourier sum at that frequency, which need not fall on a bin.
double goertzel(std::span<const std::int16_t> ornekler, double frekans);

// The key whose dual tone fills the frame, or 0. Needs an RMS level of at least 200, one
// clearly dominant frequency in each group, and the two of them holding most of the energy.
char dtmfKare(std::span<const std::int16_t> ornekler);

// Key reader of one greeting call; fed every frame of the caller's audio in order.
// A key is reported once, after it has been found in two frames with at most one key-less
// frame between them; a held key is not repeated; the same key is reported again only after
// two consecutive key-less frames, a different key after its own two frames.
// Four plain fields, no allocation; one owner at a time.
struct dtmfOkuyucu {
  char aday = 0;       // candidate key, the one seen in the latest frames; 0 for none
  int sayi = 0;        // frames in which the candidate was seen
  bool bildi = false;  // the candidate has already been reported
  int bos = 0;         // consecutive frames without any key

  // Feeds one frame; the key on the frame that completes a press, otherwise 0.
  char oku(std::span<const std::int16_t, kCerceveOrnek> kare);
};

}  // namespace santral
