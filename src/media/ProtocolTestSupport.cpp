/*
 * Routes a test suite's loads through the SOCKS protocol class, registered once per suite, and
 * resets port, settings and cache before each test.
 */
#include "media/ProtocolTestSupport.h"

#include <zlib.h>

#include "browser/ProtocolThroughSocksTestSupport.h"
#include "kit/net/URLCache.h"
#include "settings/SettingsFile.h"

namespace tavrin::test {

void ProtocolThroughSocksTest::SetUpTestSuite() { ProtocolThroughSocks::registerProtocol(); }

void ProtocolThroughSocksTest::TearDownTestSuite() {
    ProtocolThroughSocks::unregisterProtocol();
}

void ProtocolThroughSocksTest::SetUp() {
    ProtocolThroughSocks::useSocksPort(socks_.port());
    SettingsFile::save(kit::Value::dictionary({{"cookies", 1}, {"javascript", 1}}));
    // A response cached by an earlier test would otherwise answer without reaching the server.
    kit::URLCache::shared()->removeAllCachedResponses();
}

std::string gzipCoded(const std::string& input) {
    z_stream stream{};
    // In zlib, adding 16 to the window bits of 15 selects a gzip wrapper instead of a zlib one.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, so one deflate call with Z_FINISH can write everything; the string
    // is then cut to the bytes produced.
    std::string out(deflateBound(&stream, input.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace tavrin::test
