// Installers for the updater: state "files" maps a file name to {"path": file on disk} or {"size": n}
// (n bytes of a fixed pattern, for large downloads), with optional "stall_after" (bytes sent before
// the answer stops), "stall_ms" (how long it then stays silent), "stall_on" ("files" or "mirror": the
// stall only there) and "chunk_delay_ms" (a slow source). The same files answer under "/files/" and
// "/mirror/"; rules (404, delays) tell the two apart.

#include "service.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace {

constexpr size_t kChunk = 64 * 1024;

char patternByte(size_t offset) { return char('a' + offset % 26); }

} // namespace

void registerFilesRoutes(Service &service)
{
    service.route("GET", "/(files|mirror)/([^/]+)", [](Service &s, Call &call) {
        const std::string source = call.match[1];
        const std::string name = call.match[2];
        Json entry;
        {
            const auto l = s.lock();
            const Json files = s.state().value("files", Json::object());
            if (files.contains(name))
                entry = files[name];
        }
        if (entry.is_null()) {
            Service::sendJson(call.res, 404, {{"detail", "Unknown file"}});
            return;
        }
        std::shared_ptr<std::ifstream> in;
        size_t size = entry.value("size", size_t(0));
        if (entry.contains("path")) {
            in = std::make_shared<std::ifstream>(entry["path"].get<std::string>(), std::ios::binary);
            if (!*in) {
                Service::sendJson(call.res, 500, {{"detail", "Unreadable file"}});
                return;
            }
            in->seekg(0, std::ios::end);
            size = size_t(in->tellg());
            in->seekg(0);
        }
        const std::string stallOn = entry.value("stall_on", std::string());
        const bool stalls = stallOn.empty() || stallOn == source;
        const size_t stallAfter = stalls ? entry.value("stall_after", size_t(-1)) : size_t(-1);
        const int stallMs = entry.value("stall_ms", 0);
        const int chunkDelayMs = entry.value("chunk_delay_ms", 0);
        call.res.status = 200;
        call.res.set_content_provider(
            size, "application/octet-stream",
            [in, stallAfter, stallMs, chunkDelayMs](size_t offset, size_t length, httplib::DataSink &sink) {
                if (offset >= stallAfter && stallMs > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
                    return false; // the connection is dropped after the silence
                }
                if (chunkDelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(chunkDelayMs));
                size_t n = std::min(length, kChunk);
                if (stallAfter > offset)
                    n = std::min(n, stallAfter - offset);
                std::string block(n, '\0');
                if (in) {
                    in->read(block.data(), std::streamsize(n));
                } else {
                    for (size_t i = 0; i < n; ++i)
                        block[i] = patternByte(offset + i);
                }
                return sink.write(block.data(), block.size());
            });
    });
}
