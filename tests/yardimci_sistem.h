#pragma once
// What yardimci.cpp needs of the system besides the child process; yardimci_linux.cpp and
// yardimci_windows.cpp answer for each.
#include <optional>
#include <string>

#include <boost/asio/detail/socket_types.hpp>

namespace santral::test {

// Keeps the socket from being inherited by the child processes the tests start.
void devralinmaz(boost::asio::detail::socket_type s);

// Sets the environment variable `ad` of this process (and of the children it starts
// after), or removes it when `deger` is nothing.
void ortamKoy(const char* ad, const std::optional<std::string>& deger);

}  // namespace santral::test
