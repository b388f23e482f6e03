// The update helper: one download, one unpacking or one signature check per run, then it ends, taking the
// TLS, HTTP, zip and signature libraries with it. See UpdateHelperProtocol.h for what it reads and writes.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/selfupdate/UpdateHelperProtocol.h"
#include "platform/selfupdate/helper/BundleVerification.h"
#include "platform/selfupdate/helper/CurlHttpClient.h"
#include "platform/selfupdate/helper/ZipExtractor.h"

namespace {

using namespace pavlune::platform;
using namespace pavlune::platform::selfupdate;
using namespace pavlune::platform::selfupdate::helper;

std::atomic<bool> cancelled{false};

void write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string readInput() {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

int get() {
    // The switcher cancels a download with SIGTERM: the transfer stops and the result still says so.
    std::signal(SIGTERM, [](int) { cancelled.store(true); });
    const auto decoded = UpdateHelperProtocol::decodeRequest(readInput());
    if (!decoded) {
        HttpResponse refused;
        refused.error = "The update helper was given no request.";
        write(UpdateHelperProtocol::resultLine(refused));
        return 1;
    }
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> progress;
    if (decoded->progress) {
        progress = [](std::uint64_t received, std::optional<std::uint64_t> expected) {
            write(UpdateHelperProtocol::progressLine(received, expected));
        };
    }
    const HttpResponse response = CurlHttpClient::fetch(decoded->request, decoded->userAgent, cancelled, progress);
    write(UpdateHelperProtocol::resultLine(response));
    write(response.body);
    return 0;
}

int finish(const Failure& failure) {
    if (!failure) return 0;
    write(*failure);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "get" && argc == 2) return get();
    if (command == "extract" && argc == 4) return finish(ZipExtractor::extract(argv[2], argv[3]));
    if (command == "verify" && argc == 4) {
        const auto version = BundleVerification::verify(argv[3], argv[2]);
        if (!version) return finish(version.error);
        write(*version.value);
        return 0;
    }
    std::fprintf(stderr, "usage: %s get | extract PACKAGE DESTINATION | verify BUNDLE KEY\n",
                 UpdateHelperProtocol::programName);
    return 2;
}
