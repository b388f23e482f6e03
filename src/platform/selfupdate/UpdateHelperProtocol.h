// What the switcher and its update helper say to each other. The helper is a program of its own so that the
// libraries behind a self-update (TLS, HTTP, zip, signatures) are never loaded into the switcher, which runs all
// day: they live only as long as one download or one check.
//
//   pavlune-update-helper get            request as one JSON object on standard input; on standard output any
//                                        number of "progress <received> <expected|->" lines, then
//                                        "result <json>" and exactly bodyBytes bytes of body
//   pavlune-update-helper extract PACKAGE DESTINATION
//   pavlune-update-helper verify BUNDLE KEY
//                                        KEY: the release public key's base64 line; prints the version
// extract and verify exit 0 on success, else 1 with the reason on standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"
#include "platform/HttpClient.h"

namespace pavlune::platform::selfupdate {

class UpdateHelperProtocol {
public:
    static constexpr const char* programName = "pavlune-update-helper";

    // Paths are bytes, not text: the destination travels as hex, so any path the system allows survives.
    static std::string encodeRequest(const HttpRequest& request, const std::string& userAgent) {
        nlohmann::json json{{"url", request.url},
                            {"headers", request.headers},
                            {"timeoutSeconds", request.timeoutSeconds},
                            {"maxBytes", request.maxBytes},
                            {"userAgent", userAgent},
                            {"progress", static_cast<bool>(request.onProgress)}};
        if (request.destinationPath) json["destinationPathHex"] = toHex(*request.destinationPath);
        return BoundedJson::dump(json);
    }

    struct DecodedRequest {
        HttpRequest request;
        std::string userAgent;
        bool progress = false;
    };
    // Nothing unless the text is an object with a string url; fields of another type are left at their defaults,
    // a destination that is not hex refuses the request.
    static std::optional<DecodedRequest> decodeRequest(const std::string& text) {
        auto json = BoundedJson::parse(text);
        if (!json) return std::nullopt;
        auto url = BoundedJson::string(*json, "url");
        if (!url) return std::nullopt;
        DecodedRequest decoded;
        auto& r = decoded.request;
        r.url = *url;
        if (auto headers = json->find("headers"); headers != json->end() && headers->is_object()) {
            for (auto& [name, value] : headers->items()) {
                if (value.is_string()) r.headers[name] = value.get<std::string>();
            }
        }
        if (auto timeout = BoundedJson::number(*json, "timeoutSeconds")) r.timeoutSeconds = *timeout;
        if (auto maxBytes = BoundedJson::unsignedNumber(*json, "maxBytes")) r.maxBytes = *maxBytes;
        if (auto hex = BoundedJson::string(*json, "destinationPathHex")) {
            r.destinationPath = fromHex(*hex);
            if (!r.destinationPath) return std::nullopt;
        }
        if (auto agent = BoundedJson::string(*json, "userAgent")) decoded.userAgent = *agent;
        decoded.progress = BoundedJson::boolean(*json, "progress").value_or(false);
        return decoded;
    }

    static std::string progressLine(std::uint64_t received, std::optional<std::uint64_t> expected) {
        return "progress " + std::to_string(received) + " " + (expected ? std::to_string(*expected) : "-") + "\n";
    }
    static std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parseProgress(
        const std::string& line) {
        std::istringstream in(line);
        std::string word, expected;
        std::uint64_t received = 0;
        if (!(in >> word >> received >> expected) || word != "progress") return std::nullopt;
        if (expected == "-") return std::make_pair(received, std::optional<std::uint64_t>());
        try {
            return std::make_pair(received, std::optional<std::uint64_t>(std::stoull(expected)));
        } catch (...) {
            return std::nullopt;
        }
    }

    // The result line; the body follows it, bodyBytes long. An error text that is not UTF-8 is repaired.
    static std::string resultLine(const HttpResponse& response) {
        nlohmann::json json{{"status", response.status},
                            {"cancelled", response.cancelled},
                            {"bodyBytes", response.body.size()}};
        if (response.error) json["error"] = *response.error;
        return "result " + BoundedJson::dump(json) + "\n";
    }
    // The response without its body, and the body's length; nothing for a line a helper of this version would
    // never write (a field of the wrong type among them), which the caller treats as no answer.
    static std::optional<std::pair<HttpResponse, std::size_t>> parseResult(const std::string& line) {
        if (line.rfind("result ", 0) != 0) return std::nullopt;
        auto json = BoundedJson::parse(std::string_view(line).substr(7));
        if (!json || !json->is_object()) return std::nullopt;
        auto bodyBytes = BoundedJson::unsignedNumber(*json, "bodyBytes");
        if (!bodyBytes) return std::nullopt;
        HttpResponse response;
        const bool wrongType = (json->contains("status") && !BoundedJson::integer(*json, "status")) ||
                               (json->contains("cancelled") && !BoundedJson::boolean(*json, "cancelled")) ||
                               (json->contains("error") && !BoundedJson::string(*json, "error"));
        if (wrongType) return std::nullopt;
        response.status = static_cast<long>(BoundedJson::integer(*json, "status").value_or(0));
        response.cancelled = BoundedJson::boolean(*json, "cancelled").value_or(false);
        response.error = BoundedJson::string(*json, "error");
        return std::make_pair(std::move(response), static_cast<std::size_t>(*bodyBytes));
    }

    static std::string toHex(std::string_view bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(bytes.size() * 2);
        for (unsigned char byte : bytes) {
            hex.push_back(digits[byte >> 4]);
            hex.push_back(digits[byte & 0xf]);
        }
        return hex;
    }
    static std::optional<std::string> fromHex(std::string_view hex) {
        if (hex.size() % 2 != 0) return std::nullopt;
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        std::string bytes;
        bytes.reserve(hex.size() / 2);
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes.push_back(static_cast<char>(high << 4 | low));
        }
        return bytes;
    }
};

}  // namespace pavlune::platform::selfupdate
