/*
 * Checks the pure parts of call registration, number formatting and the JSON body with its log
 * form, without any network. Both tests run through tables of cases.
 */
#include "santral/yz_retell.h"

#include <gtest/gtest.h>

#include "santral/yz_uc.h"

namespace santral {
namespace {

TEST(RetellKayit, NumaraUluslararasiBicimde) {
  // Covers both rewritten forms and their near misses: an eleven-digit number without the leading
  // zero, one with two zeros, a short number and an empty one must come back unchanged.
  const std::pair<const char*, const char*> tablo[] = {
      {"05321234567", "+905321234567"}, {"5321234567", "+905321234567"}, {"+441234567890", "+441234567890"},
      {"112", "112"},                   {"15321234567", "15321234567"},  {"005321234567", "005321234567"},
      {"", ""},
  };
  for (const auto& [girdi, beklenen] : tablo) EXPECT_EQ(retellNumara(girdi), beklenen) << girdi;
}

TEST(RetellKayit, GovdeVeGunlukteki) {
  struct Durum {
    const char* ad;
    bool gelen;
    std::string hatNo;
    std::map<std::string, std::string> bilgi;
    Json beklenen;
    std::string gunlukte;
  } durumlar[] = {
      {"giden, hat numarası bilinmiyor", false, "", {},
       {{"agent_id", "agent_1"}, {"direction", "outbound"}, {"to_number", "+905321234567"}, {"metadata", {{"kaynak", "kvx"}}}},
       R"({"agent_id":"agent_1","direction":"outbound","to_number":"+905321234567","metadata":{"kaynak":"kvx"}})"},
      {"gelen, bilgiyle", true, "05550000001", {{"z", "1"}, {"a", "gizli"}},
       {{"agent_id", "agent_1"},
        {"direction", "inbound"},
        {"to_number", "05550000001"},
        {"from_number", "+905321234567"},
        {"metadata", {{"kaynak", "kvx"}, {"devir", "evet"}}},
        {"retell_llm_dynamic_variables", {{"a", "gizli"}, {"z", "1"}}}},
       R"({"agent_id":"agent_1","direction":"inbound","to_number":"05550000001","from_number":"+905321234567",)"
       R"("metadata":{"kaynak":"kvx","devir":"evet"},"retell_llm_dynamic_variables":["a","z"]})"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    YzIstek i;
    // Given in local form, so the expected bodies also prove the conversion, while hatNo must
    // appear untouched.
    i.numara = "05321234567";
    i.gelen = d.gelen;
    i.hatNo = d.hatNo;
    i.bilgi = d.bilgi;
    const Json g = retellKayitGovdesi(i, "agent_1");
    // Reparsing into nlohmann::json sorts the keys, so this comparison ignores member order; the
    // log text below is compared exactly, order included.
    EXPECT_EQ(nlohmann::json::parse(g.dump()), nlohmann::json::parse(d.beklenen.dump()));
    EXPECT_EQ(retellKayitGunlukte(g), d.gunlukte);
  }
}

}  // namespace
}  // namespace santral
