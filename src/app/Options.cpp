#include "app/Options.h"

#include "core/Format.h"

#include <charconv>

const char* const UsageText =
    "usage: Vandrel [--headless] [--home DIR] [--port N] [--node ADDR:PORT]...\n"
    "               [--vorp-node ADDR:PORT]... [--bind ADDR]\n"
    "       Vandrel [--home DIR] --ctl COMMAND [ARGS...]\n";

namespace {
bool ParsePort(const std::string& text, int& port) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port > 0 && port < 65536;
}

bool IsNodeAddress(const std::string& text) {
    const size_t colon = text.rfind(':');
    int port = 0;
    return colon != std::string::npos && IsDottedQuad(text.substr(0, colon)) &&
           ParsePort(text.substr(colon + 1), port);
}
} // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--headless") {
            options.headless = true;
        } else if (a == "--home") {
            const std::string* v = value("--home");
            if (!v) return std::nullopt;
            options.home = *v;
        } else if (a == "--port") {
            const std::string* v = value("--port");
            int port = 0;
            if (!v) return std::nullopt;
            if (!ParsePort(*v, port)) {
                error = "--port takes a number from 1 to 65535";
                return std::nullopt;
            }
            options.port = port;
        } else if (a == "--node") {
            const std::string* v = value("--node");
            if (!v) return std::nullopt;
            if (!IsNodeAddress(*v)) {
                error = "--node takes ADDR:PORT with a dotted IPv4 address";
                return std::nullopt;
            }
            options.nodes.push_back(*v);
        } else if (a == "--vorp-node") {
            const std::string* v = value("--vorp-node");
            if (!v) return std::nullopt;
            if (!IsNodeAddress(*v)) {
                error = "--vorp-node takes ADDR:PORT with a dotted IPv4 address";
                return std::nullopt;
            }
            options.vorpNodes.push_back(*v);
        } else if (a == "--bind") {
            const std::string* v = value("--bind");
            if (!v) return std::nullopt;
            if (!IsDottedQuad(*v)) {
                error = "--bind takes a dotted IPv4 address";
                return std::nullopt;
            }
            options.bind = *v;
        } else if (a == "--ctl") {
            options.ctl = true;
            options.ctlCommand.assign(args.begin() + long(i) + 1, args.end());
            if (options.ctlCommand.empty()) {
                error = "--ctl needs a command";
                return std::nullopt;
            }
            break;
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (options.firstArgument.empty()) {
            options.firstArgument = a;
        }
    }
    return options;
}
