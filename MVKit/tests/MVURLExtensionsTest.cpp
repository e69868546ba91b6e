/*
 * Checks how MVURL splits a query string, turns raw socket addresses into URL text and answers a
 * request for bookmark data. Two helpers build the bytes of an IPv4 or IPv6 socket address, so the
 * address tests need no open socket.
 */
#include <MVKit/MVURLExtensions.h>

#include <platform/Assert.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

QByteArray ipv6(const char* address, quint16 port)
{
    // The structure starts zeroed, and the port goes in network byte order. The returned array
    // copies the bytes, so it outlives this local.
    sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, address, &a.sin6_addr);
    return QByteArray(reinterpret_cast<const char*>(&a), sizeof a);
}

QByteArray ipv4(const char* address, quint16 port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return QByteArray(reinterpret_cast<const char*>(&a), sizeof a);
}

} // namespace

TEST(MVURL, QueryParsing)
{
    // A repeated key keeps its last value (a is 4), and a key without "=" is present but empty.
    // Text after a second "=" is dropped (c is 2), and percent escapes stay encoded.
    const QVariantMap q = MVURL::parsedQuery(QUrl("http://example.invalid/p?a=1&b&c=2=3&a=4&enc=%20x"));
    EXPECT_EQ(q.value("a").toString(), QStringLiteral("4"));
    EXPECT_EQ(q.value("b").toString(), QString());
    EXPECT_TRUE(q.contains("b"));
    EXPECT_EQ(q.value("c").toString(), QStringLiteral("2"));
    EXPECT_EQ(q.value("enc").toString(), QStringLiteral("%20x"));
    EXPECT_TRUE(MVURL::parsedQuery(QUrl("http://example.invalid/p")).isEmpty());
}

TEST(MVURL, SocketAddressTexts)
{
    EXPECT_EQ(MVURL::URLStringFromSockAddrData(ipv6("::1", 8080), "http"), QStringLiteral("http://[::1]:8080"));
    EXPECT_EQ(MVURL::URLStringFromSockAddrData(ipv6("::1", 8080)), QStringLiteral("[::1]:8080"));
    EXPECT_EQ(MVURL::URLStringFromSockAddrData(ipv4("192.0.2.7", 80)), QStringLiteral("192.0.2.7:80"));
    // Port 0, missing data and a structure cut to 6 bytes give empty text, not an assertion.
    EXPECT_TRUE(MVURL::URLStringFromSockAddrData(ipv6("::1", 0), "http").isEmpty());
    EXPECT_TRUE(MVURL::URLStringFromSockAddrData(QByteArray()).isEmpty());
    EXPECT_TRUE(MVURL::URLStringFromSockAddrData(ipv6("::1", 80).left(6)).isEmpty());
    EXPECT_EQ(MVURL::URLFromSockAddrData(ipv4("127.0.0.1", 9), "ftp").toString(), QStringLiteral("ftp://127.0.0.1:9"));
    // An empty scheme asserts here, while URLStringFromSockAddrData without one just leaves out
    // the "://" part.
    EXPECT_THROW(MVURL::URLFromSockAddrData(ipv4("127.0.0.1", 9), QString()), qv::AssertionFailure);
}

TEST(MVURL, BookmarksAreNotSupported)
{
    qv::Error error;
    EXPECT_TRUE(MVURL::securityScopedBookmarkData(QUrl::fromLocalFile("/tmp"), &error).isEmpty());
    EXPECT_EQ(error.domain(), QStringLiteral("com.tessarine.error.mvkit"));
}
