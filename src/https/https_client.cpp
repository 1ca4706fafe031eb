// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "https/https_client.h"

#include "core/display_text.h"

#include <curl/curl.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace https {

namespace {

std::once_flag global_init;

// libcurl takes one header line of at most this size, and reports a longer one as "Out of
// memory"; the headers of one answer are held to it as a whole too.
constexpr std::size_t max_headers = CURL_MAX_HTTP_HEADER;

// The certificates trusted when no CA file is given: the system's hashed folder, where OpenSSL
// reads only the issuer it needs, rather than the bundle beside it, parsed whole at each handshake.
constexpr const char *system_ca_folder = "/etc/ssl/certs";

// The quiet retry is skipped with less than this left of the total timeout: too little for a new
// connection.
constexpr long min_retry_ms = 100;

struct Sink
{
    std::string body;
    std::size_t max_body = 0;
    bool over = false;
    std::size_t header_bytes = 0; // of the answer whose headers are being read
    bool headers_over = false;
    bool answered = false; // a byte of an answer, headers or body, arrived
    int sockets = 0;       // opened by this transfer: it tried a new connection
};

size_t write_body(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t bytes = size * count;
    sink->answered = true;
    if (bytes > sink->max_body - sink->body.size()) {
        sink->over = true;
        return 0; // curl then stops the transfer with CURLE_WRITE_ERROR
    }
    try {
        sink->body.append(data, bytes);
    } catch (...) {
        return 0;
    }
    return bytes;
}

size_t read_header(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t bytes = size * count;
    sink->answered = true;
    sink->header_bytes += bytes;
    if (sink->header_bytes > max_headers) {
        sink->headers_over = true;
        return 0; // curl then stops the transfer with CURLE_WRITE_ERROR
    }
    // The empty line ends one answer's headers; a redirect's answer is followed by another.
    if (bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n'))
        sink->header_bytes = 0;
    return bytes;
}

int count_socket(void *user, curl_socket_t, curlsocktype)
{
    ++static_cast<Sink *>(user)->sockets;
    return CURL_SOCKOPT_OK;
}

// Whether a failed transfer may be sent once more: it went out on a kept connection (it opened no
// socket of its own), no byte of an answer came back, and it failed as libcurl 7.88 fails a request
// on an HTTP/2 connection the server had just ended with a GOAWAY naming an earlier stream, so that
// the server never served it: a framing error with no text of its own. Any other failure (a reset
// stream, a timeout) may have been served, and is not sent again.
bool unserved(CURLcode rc, const char *error, const Sink &sink)
{
    return rc == CURLE_HTTP2 && error[0] == '\0' && sink.sockets == 0 && !sink.answered;
}

// Over HTTP/2, libcurl gathers an answer's headers in a buffer of its own (128 KiB) before any
// reaches read_header; a fuller one fails inside nghttp2 as its callback's failure (-902), a
// receive error.
bool http2_headers_overflowed(CURLcode rc, const char *error, const Sink &sink)
{
    return rc == CURLE_RECV_ERROR && !sink.answered &&
           std::strstr(error, "nghttp2_session_mem_recv() returned -902") != nullptr;
}

bool is_folder(const std::string &path)
{
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string size_text(std::size_t bytes)
{
    constexpr std::size_t KiB = 1024;
    constexpr std::size_t MiB = KiB * KiB;
    if (bytes >= MiB && bytes % MiB == 0)
        return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= KiB && bytes % KiB == 0)
        return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool starts_with_https(const std::string &url)
{
    constexpr std::string_view scheme = "https://";
    return url.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
               return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
}

// The query is where the token travels, so it never reaches a message.
void hide_query(std::string &text, const std::string &url)
{
    const auto mark = url.find('?');
    if (mark == std::string::npos)
        return;
    const auto end = url.find('#', mark);
    const std::string query =
        url.substr(mark + 1, end == std::string::npos ? std::string::npos : end - mark - 1);
    if (query.empty())
        return;
    for (auto at = text.find(query); at != std::string::npos; at = text.find(query, at + 3))
        text.replace(at, query.size(), "***");
}

// Where a refused redirect led, as a message quotes it (core/display_text.h), without user name,
// password, query or fragment: a token may travel there.
std::string shown_location(std::string_view location)
{
    location = location.substr(0, location.find_first_of("?#"));
    std::string text(location);
    if (const auto slashes = location.find("//"); slashes != std::string_view::npos) {
        const auto host = slashes + 2;
        const auto at = location.substr(0, location.find('/', host)).rfind('@');
        if (at != std::string_view::npos && at >= host)
            text.erase(host, at + 1 - host);
    }
    return core::quote_text(text, 80);
}

template <typename T> void set(CURL *curl, CURLoption option, T value)
{
    if (const CURLcode rc = curl_easy_setopt(curl, option, value); rc != CURLE_OK)
        throw std::runtime_error(std::string("could not set up the request: ") +
                                 curl_easy_strerror(rc));
}

} // namespace

struct HttpClient::Handle
{
    CURL *curl = nullptr;
    char error[CURL_ERROR_SIZE] = {};

    ~Handle() { drop(); }
    // The next request starts on a new handle, which has no connection to reuse.
    void drop()
    {
        if (curl)
            curl_easy_cleanup(curl);
        curl = nullptr;
    }
    // One transfer of url, its answer into sink.
    CURLcode perform(const std::string &url, const HttpOptions &options, Sink &sink);
};

CURLcode HttpClient::Handle::perform(const std::string &url, const HttpOptions &options, Sink &sink)
{
    if (!curl) {
        curl = curl_easy_init();
        if (!curl)
            throw std::runtime_error("could not start libcurl");
    } else {
        // Keeps the connection cache and TLS sessions, forgets every option.
        curl_easy_reset(curl);
    }
    error[0] = '\0';
    sink.max_body = options.max_body;

    set(curl, CURLOPT_ERRORBUFFER, error);
    set(curl, CURLOPT_URL, url.c_str());
    set(curl, CURLOPT_PROTOCOLS_STR, "https");
    set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(curl, CURLOPT_FOLLOWLOCATION, 1L);
    set(curl, CURLOPT_MAXREDIRS, options.max_redirects);
    set(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    set(curl, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
    set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // TLS 1.2 at least, whatever OpenSSL's configuration (OPENSSL_CONF) allows.
    set(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // One source of trust: the CA file or hashed folder given, else the system's folder.
    const std::string &trust = options.ca_file.empty() ? system_ca_folder : options.ca_file;
    const bool folder = options.ca_file.empty() || is_folder(trust);
    set(curl, CURLOPT_CAINFO, folder ? nullptr : trust.c_str());
    set(curl, CURLOPT_CAPATH, folder ? trust.c_str() : nullptr);
    set(curl, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy keeps http_proxy / https_proxy in the environment from redirecting requests.
    set(curl, CURLOPT_PROXY, "");
    set(curl, CURLOPT_WRITEFUNCTION, &write_body);
    set(curl, CURLOPT_WRITEDATA, static_cast<void *>(&sink));
    set(curl, CURLOPT_HEADERFUNCTION, &read_header);
    set(curl, CURLOPT_HEADERDATA, static_cast<void *>(&sink));
    set(curl, CURLOPT_SOCKOPTFUNCTION, &count_socket);
    set(curl, CURLOPT_SOCKOPTDATA, static_cast<void *>(&sink));
    // Refuses an announced Content-Length early; the write callback catches chunked answers.
    // 0 would mean "no limit" to curl.
    if (options.max_body > 0)
        set(curl, CURLOPT_MAXFILESIZE_LARGE,
            static_cast<curl_off_t>(
                std::min<std::size_t>(options.max_body, std::numeric_limits<curl_off_t>::max())));
    return curl_easy_perform(curl);
}

HttpClient::HttpClient()
{
    std::call_once(global_init, [] {
        // libcurl opens the file this names at its set-up and writes every TLS secret to it; with
        // a capture, the token could be read from it. Read at curl_global_init() alone.
        ::unsetenv("SSLKEYLOGFILE");
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("could not start libcurl");
        // With CURLOPT_NOSIGNAL libcurl leaves SIGPIPE alone; a peer that drops the TLS connection
        // while we write must give an error, not end the program.
        std::signal(SIGPIPE, SIG_IGN);
    });
    handle_ = std::make_unique<Handle>();
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::get(const std::string &url, const HttpOptions &options)
{
    if (!starts_with_https(url))
        throw std::runtime_error("only https:// addresses are allowed");

    Handle &h = *handle_;
    Sink sink;
    const auto start = std::chrono::steady_clock::now();
    CURLcode rc = h.perform(url, options, sink);
    if (rc != CURLE_OK && unserved(rc, h.error, sink)) {
        // Once more, on a new handle, which has no connection to reuse, in what is left of the
        // total timeout: its failure is final.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        HttpOptions rest = options;
        rest.total_timeout_ms = options.total_timeout_ms - spent;
        rest.connect_timeout_ms = std::min(options.connect_timeout_ms, rest.total_timeout_ms);
        if (rest.total_timeout_ms >= min_retry_ms) {
            h.drop();
            sink = Sink{};
            rc = h.perform(url, rest, sink);
        }
    }
    CURL *curl = h.curl;

    if (rc != CURLE_OK) {
        std::string text;
        char *effective = nullptr;
        if ((rc == CURLE_WRITE_ERROR && sink.over) || rc == CURLE_FILESIZE_EXCEEDED)
            text = "the answer is larger than " + size_text(options.max_body);
        else if (sink.headers_over || (rc == CURLE_OUT_OF_MEMORY && sink.header_bytes > 0) ||
                 http2_headers_overflowed(rc, h.error, sink))
            // The header callback refused them, libcurl's own HTTP/2 header buffer overflowed, or
            // it ran out of memory inside an answer's headers: a line past libcurl's limit.
            text = "the answer's headers are larger than " + size_text(max_headers);
        else if (rc == CURLE_UNSUPPORTED_PROTOCOL &&
                 curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
                 effective && url != effective && !starts_with_https(effective))
            // curl's own "Protocol "http" not supported or disabled in libcurl" reads like a fault
            // of this program. After a refused redirect the effective URL is where it led.
            text =
                "the service redirected to " + shown_location(effective) + ", which is not HTTPS";
        else if (h.error[0] != '\0')
            text = h.error;
        else
            text = curl_easy_strerror(rc);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        hide_query(text, url);
        // A failed transfer may leave a broken connection in libcurl's cache (an HTTP/2 one even
        // after a stream on it timed out); a new handle has nothing to reuse.
        h.drop();
        throw std::runtime_error(text);
    }

    HttpResponse response;
    const CURLcode info = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // Only after a 200 is the connection known to be where the next request needs it: a 204 or a
    // 304 that carries a body all the same leaves it there, to be read as the next answer.
    if (info != CURLE_OK || response.status != 200)
        h.drop();
    if (info != CURLE_OK)
        throw std::runtime_error(curl_easy_strerror(info));
    response.body = std::move(sink.body);
    return response;
}

} // namespace https
