#pragma once
// The MCP endpoint of the management service (POST /mcp): JSON-RPC 2.0, one request per
// POST, answered on its own; a fixed table of tools through which an AI assistant (an
// agent) reads the exchange and acts on it within what the owner allows. Agents see and
// use only the lines listed in the settings' `ajan_hatlar`; whatever would widen what
// agents or devices may do is refused with a text saying only the owner may do it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "santral/temel/hata.h"
#include "santral/temel/json.h"

namespace santral {

class Santral;

// One tool. A handler gets the call's arguments (an object; missing or null arguments
// come as an empty object) and returns a text (a JSON string) or any other JSON value, or
// the error shown to the agent. Handlers take the locks they need themselves.
struct McpArac {
  std::string ad;
  std::string aciklama;
  Json sema;  // the input schema
  std::function<Sonuc<Json>(Santral&, const Json&)> isle;
};

// The tools in the order "tools/list" gives them.
const std::vector<McpArac>& mcpAraclari();

struct McpYaniti {
  int durum = 200;   // 202 (a notification, empty body) or 200 (a JSON object and a line end)
  std::string govde;
};

// Answers one POST body; `tasti`: the body was longer than the service reads. `kim` is the
// caller as the audit trail names it ("sahip", or "ajan:" and its key's name): every tool
// call is recorded there with it. The tools' limits are the same for every caller.
McpYaniti mcpIsle(Santral& s, std::string_view govde, bool tasti, std::string_view kim = "sahip");

}  // namespace santral
