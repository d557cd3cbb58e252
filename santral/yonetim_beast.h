#pragma once
// Between Boost.Beast's request and the service's own: for the server and the fuzzer.
#include <string>

#include <boost/beast/http.hpp>

#include "santral/yonetim.h"

namespace santral {

// The request's header, without a body; `es`: the peer's IP address.
Istek istegeCevir(const boost::beast::http::request_header<>& r, const std::string& es);
// With the body; `tasti`: the body was longer than its route takes.
Istek istegeCevir(const boost::beast::http::request<boost::beast::http::string_body>& r, const std::string& es,
                  bool tasti);

}  // namespace santral
