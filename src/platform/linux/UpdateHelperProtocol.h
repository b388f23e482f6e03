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
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/HttpClient.h"

namespace pavlune::platform::linux_ {

class UpdateHelperProtocol {
public:
    static constexpr const char* programName = "pavlune-update-helper";

    static std::string encodeRequest(const HttpRequest& request, const std::string& userAgent) {
        nlohmann::json json{{"url", request.url},
                            {"headers", request.headers},
                            {"timeoutSeconds", request.timeoutSeconds},
                            {"maxBytes", request.maxBytes},
                            {"userAgent", userAgent},
                            {"progress", static_cast<bool>(request.onProgress)}};
        if (request.destinationPath) json["destinationPath"] = *request.destinationPath;
        return json.dump();
    }

    struct DecodedRequest {
        HttpRequest request;
        std::string userAgent;
        bool progress = false;
    };
    static std::optional<DecodedRequest> decodeRequest(const std::string& text) {
        auto json = nlohmann::json::parse(text, nullptr, false);
        if (!json.is_object() || !json.contains("url") || !json["url"].is_string()) return std::nullopt;
        DecodedRequest decoded;
        auto& r = decoded.request;
        r.url = json["url"].get<std::string>();
        if (json.contains("headers") && json["headers"].is_object()) {
            for (auto& [name, value] : json["headers"].items()) {
                if (value.is_string()) r.headers[name] = value.get<std::string>();
            }
        }
        if (json.contains("timeoutSeconds") && json["timeoutSeconds"].is_number()) {
            r.timeoutSeconds = json["timeoutSeconds"].get<double>();
        }
        if (json.contains("maxBytes") && json["maxBytes"].is_number_unsigned()) {
            r.maxBytes = json["maxBytes"].get<std::size_t>();
        }
        if (json.contains("destinationPath") && json["destinationPath"].is_string()) {
            r.destinationPath = json["destinationPath"].get<std::string>();
        }
        if (json.contains("userAgent") && json["userAgent"].is_string()) {
            decoded.userAgent = json["userAgent"].get<std::string>();
        }
        decoded.progress = json.value("progress", false);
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

    // The result line; the body follows it, bodyBytes long.
    static std::string resultLine(const HttpResponse& response) {
        nlohmann::json json{{"status", response.status},
                            {"cancelled", response.cancelled},
                            {"bodyBytes", response.body.size()}};
        if (response.error) json["error"] = *response.error;
        return "result " + json.dump() + "\n";
    }
    // The response without its body, and the body's length.
    static std::optional<std::pair<HttpResponse, std::size_t>> parseResult(const std::string& line) {
        if (line.rfind("result ", 0) != 0) return std::nullopt;
        auto json = nlohmann::json::parse(line.substr(7), nullptr, false);
        if (!json.is_object() || !json.contains("bodyBytes") || !json["bodyBytes"].is_number_unsigned()) {
            return std::nullopt;
        }
        HttpResponse response;
        if (json.contains("status") && json["status"].is_number_integer()) response.status = json["status"].get<long>();
        response.cancelled = json.value("cancelled", false);
        if (json.contains("error") && json["error"].is_string()) response.error = json["error"].get<std::string>();
        return std::make_pair(std::move(response), json["bodyBytes"].get<std::size_t>());
    }
};

}  // namespace pavlune::platform::linux_
