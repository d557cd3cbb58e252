// The host's Linux facilities: the default data folder from the XDG variables.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "komut_satiri.h"

namespace santral {
namespace {

TEST(KomutSatiri, VarsayilanVeriKlasoru) {
  setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  EXPECT_EQ(varsayilanVeriKlasoru(), "/x/conf/VemtarSantral");
  unsetenv("XDG_CONFIG_HOME");
  const char* ev = getenv("HOME");
  std::string eskiEv = ev ? ev : "";
  setenv("HOME", "/ev/ali", 1);
  EXPECT_EQ(varsayilanVeriKlasoru(), "/ev/ali/.config/VemtarSantral");
  unsetenv("HOME");
  EXPECT_EQ(varsayilanVeriKlasoru(), "veri");
  if (ev) setenv("HOME", eskiEv.c_str(), 1);
}

}  // namespace
}  // namespace santral
