#pragma once
// Between Boost.Beast's request and the service's own: for the server and the fuzzer.
#include <string>

#include <boost/beast/http.hpp>

#include "santral/yonetim.h"

namespace santral {

// `es`: the peer's IP address; `tasti`: the body was longer than the server reads.
Istek istegeCevir(const boost::beast::http::request<boost::beast::http::string_body>& r, const std::string& es,
                  bool tasti);

}  // namespace santral
