// The platform's reading of a proxy bypass list, shared by the stand-in's tests:
// entries separated by ';' or blanks, each as the URL that names the host it
// exempts (an address range by its first address, an IPv6 address in brackets).
#ifndef WINPROXY_TESTS_BYPASS_LIST_READER_H
#define WINPROXY_TESTS_BYPASS_LIST_READER_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

inline std::vector<std::string> bypass_list_urls(const std::string &bypass) {
    std::vector<std::string> urls;
    for (std::size_t start = 0, end; start < bypass.size(); start = end + 1) {
        end = std::min(bypass.find_first_of("; \t", start), bypass.size());
        std::string host = bypass.substr(start, end - start);
        host = host.substr(0, host.find('/'));
        if (host.find(':') != std::string::npos)
            host = '[' + host + ']';
        urls.push_back("http://" + host + "/");
    }
    return urls;
}

#endif
