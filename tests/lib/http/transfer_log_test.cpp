// SPDX-License-Identifier: Apache-2.0
#include "http/transfer_log.h"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/httpclient_curl.h"
#include "support/captured_log.h"
#include "support/loopback_http_server.h"
#include "support/null_receiver.h"

namespace zephran::http {
namespace {

using test::LoopbackHttpServer;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

/// What a request to the server leaves in the log at INFO and above.
std::string logged(TransferLog wanted, const std::string& url) {
    TransportSettings settings;
    settings.log = wanted;
    CurlImpl curl{settings};
    const CapturedLog log{"INFO"};
    try {
        curl.send_get_request(url);
    } catch (const common::Exception&) {
        return log.text();
    }
    return log.text();
}

TEST(TransferLogTest, IsSilentByDefault) {
    const LoopbackHttpServer server{{{200, "hello", {}, false}, {404, "gone", {}, false}}};

    EXPECT_THAT(logged(TransferLog::none, server.url("/a")), IsEmpty());
    EXPECT_THAT(logged(TransferLog::none, server.url("/a")), IsEmpty());
}

TEST(TransferLogTest, FailuresAreShownWithTheirStatus) {
    const LoopbackHttpServer server{{{200, "hello", {}, false}, {404, "gone", {}, false}}};

    EXPECT_THAT(logged(TransferLog::failures, server.url("/a")), IsEmpty());
    EXPECT_THAT(logged(TransferLog::failures, server.url("/a/b?c=-17&d=2")),
                AllOf(HasSubstr("WARNING"),
                      HasSubstr("perform: event=http_error method=GET host=" + server.authority() +
                                " path=/a/b status=404 milliseconds="),
                      ContainsRegex("milliseconds=[0-9]+ bytes=[0-9]+\n"), Not(HasSubstr("c=-17")),
                      Not(HasSubstr("gone"))));
}

TEST(TransferLogTest, FailuresBelowHttpAreShownWithLibcurlsCodeAndText) {
    EXPECT_THAT(logged(TransferLog::failures, "http://127.0.0.1:1/a"),
                AllOf(HasSubstr("event=http_error method=GET host=127.0.0.1:1 path=/a code=7 "
                                "text=Couldn't connect to server milliseconds="),
                      Not(HasSubstr("now="))));
}

TEST(TransferLogTest, FailuresOfCertificatesShowTheClock) {
    const LoopbackHttpServer server{{}};

    EXPECT_THAT(logged(TransferLog::failures, server.url("/a", "https")),
                AllOf(HasSubstr(" code=35 "), ContainsRegex("bytes=0 now=[A-Z][a-z][a-z] ")));
}

TEST(TransferLogTest, SuccessesAreShownOnlyWhenAllAreWanted) {
    const LoopbackHttpServer server{{{200, "hello", {}, false}}};

    EXPECT_THAT(logged(TransferLog::all, server.url("/a?actionHistory=10")),
                AllOf(HasSubstr("INFO"),
                      HasSubstr("event=http_request method=GET host=" + server.authority() +
                                " path=/a?actionHistory=10 status=200 milliseconds="),
                      HasSubstr("bytes=5\n"), Not(HasSubstr("hello"))));
}

TEST(TransferLogTest, FailureIsShownOnceAlsoWhenAllAreWanted) {
    const LoopbackHttpServer server{{{404, "gone", {}, false}}};

    EXPECT_THAT(logged_after("event=http_", logged(TransferLog::all, server.url("/a"))),
                ElementsAre(StartsWith("error ")));
}

TEST(TransferLogTest, EachRequestIsShownWithItsMethod) {
    const LoopbackHttpServer server{std::vector<test::HttpAnswer>(6)};
    const std::string url = server.url("/a");
    TransportSettings settings;
    settings.log = TransferLog::all;
    CurlImpl curl{settings};
    test::NullReceiver receiver;
    std::ostringstream file;
    const CapturedLog log{"INFO"};

    curl.download_to_file(url, file);
    curl.download_part(url, {}, receiver);
    curl.send_delete_request(url);
    curl.send_patch_request(url, "", "text/plain");
    curl.send_post_request(url, "", "text/plain");
    curl.send_put_request(url, "", "text/plain");

    std::vector<std::string> methods;
    for (const std::string& line : logged_after("event=http_request method=", log.text())) {
        methods.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_THAT(methods, ElementsAre("GET", "GET", "DELETE", "PATCH", "POST", "PUT"));
}

TEST(TransferLogTest, OfAQueryOnlyTheLengthOfTheHistoryIsShown) {
    EXPECT_EQ(logged_path("https://user:secret@server/a?c=1&actionHistory=10&token=x"),
              "/a?actionHistory=10");
    EXPECT_EQ(logged_path("https://server/a?c=1"), "/a");
    EXPECT_EQ(logged_path("https://server"), "");
}

TEST(TransferLogTest, CredentialsInAnAddressAreNotShown) {
    EXPECT_THAT(logged(TransferLog::failures, "http://user:secret@127.0.0.1:1/a"),
                AllOf(HasSubstr("host=127.0.0.1:1 "), Not(HasSubstr("secret"))));
}

}  // namespace
}  // namespace zephran::http
