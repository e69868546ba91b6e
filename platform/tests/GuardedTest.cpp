#include <platform/Guarded.h>

#include <QString>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using qv::Guarded;

TEST(Guarded, ReadersGetCopiesAndChangesThroughWithAreNotLost)
{
    Guarded<QString> text(QStringLiteral("first"));
    QString copy = text.get();
    text.set(QStringLiteral("second"));
    EXPECT_EQ(copy, QStringLiteral("first"));
    EXPECT_EQ(text.get(), QStringLiteral("second"));
    EXPECT_EQ(text.with([](const QString& v) { return v.size(); }), 6);

    // Read-modify-write from many threads at once: every change counts, and
    // a reader never sees a half-written value.
    struct Pair
    {
        qint64 a = 0, b = 0;
    };
    Guarded<Pair> pair;
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                pair.with([](Pair& p) {
                    ++p.a;
                    ++p.b;
                });
                const Pair seen = pair.get();
                if (seen.a != seen.b)
                    torn = true;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(pair.get().a, 80000);
    EXPECT_FALSE(torn.load());
}
