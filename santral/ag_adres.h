#pragma once
// "host:port" texts to socket endpoints and back, in the form the command line and the
// ready line use: ":17200" (every interface), "127.0.0.1:17201", "[::1]:0", "localhost:0".
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "santral/temel/hata.h"

namespace santral {

Sonuc<boost::asio::ip::tcp::endpoint> tcpUcu(const std::string& adres);
Sonuc<boost::asio::ip::udp::endpoint> udpUcu(const std::string& adres);

// "192.168.1.5:17200", "[::]:17200".
std::string uctanYazi(const boost::asio::ip::tcp::endpoint& uc);
std::string uctanYazi(const boost::asio::ip::udp::endpoint& uc);

}  // namespace santral
