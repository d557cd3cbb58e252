// Raw bytes as the body of one MCP request, with an exchange in a temporary folder behind
// it: JSON-RPC decoding, argument decoding and every tool. Nothing may crash; every
// answer is a notification's empty 202 or one JSON-RPC object with a result or an error.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "santral/mcp.h"
#include "santral/santral.h"
#include "santral/yonetim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  if (boyut > santral::kJsonGovdeSiniri) return 0;
  static santral::Santral* s = [] {
    char sablon[] = "/tmp/kvx-mcp-fuzz-XXXXXX";
    auto y = santral::Santral::Yeni(mkdtemp(sablon));
    if (!y) std::abort();
    return y->release();
  }();
  santral::McpYaniti y = santral::mcpIsle(*s, std::string_view(reinterpret_cast<const char*>(veri), boyut), false);
  if (y.durum == 202) {
    if (!y.govde.empty()) std::abort();
    return 0;
  }
  santral::Json j = santral::Json::parse(y.govde);  // throws (and so fails) on anything but JSON
  if (y.durum != 200 || !j.is_object() || j.value("jsonrpc", "") != "2.0" || !j.contains("id") ||
      j.contains("result") == j.contains("error"))
    std::abort();
  return 0;
}
