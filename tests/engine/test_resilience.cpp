// Faults inside the engine that must not end the process (a store error inside an event
// stream's periodic check) or the kept first pages of every user (junk refresh tokens).
#include "engine/events/event_hub.h"
#include "engine/events/event_stream.h"
#include "engine/http/api_error.h"
#include "engine/store/account_store.h"
#include "engine/store/store.h"
#include "engine/store/store_error.h"

#include "support/scratch_database.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

using namespace ostrel::engine;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// SQLITE_BUSY or IOERR in the keep-alive check used to escape ioc.run() and end the engine.
// The stream must live on and check again at the next tick.
TEST(Resilience, AStoreErrorInAnEventStreamCheckIsRetriedAtTheNextTick)
{
    net::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(ioc);
    client.connect(acceptor.local_endpoint());
    tcp::socket server = acceptor.accept();

    EventHub hub;
    std::atomic<int> checks{0};
    auto stream = std::make_shared<EventStream>(
        ServerStream(boost::beast::tcp_stream(std::move(server))), hub, 1, 1, std::chrono::milliseconds(20),
        [&checks](std::int64_t, std::int64_t) {
            if (++checks < 3)
                throw StoreError("database is locked", 5);
            return EventStream::Standing::Expired;
        });
    stream->start();
    stream.reset();

    std::string received;
    std::array<char, 512> buffer{};
    std::function<void(boost::system::error_code, std::size_t)> onRead;
    onRead = [&](boost::system::error_code ec, std::size_t n) {
        received.append(buffer.data(), n);
        if (!ec)
            client.async_read_some(net::buffer(buffer), onRead);
    };
    client.async_read_some(net::buffer(buffer), onRead);
    EXPECT_NO_THROW(ioc.run_for(std::chrono::seconds(5)));
    EXPECT_GE(checks.load(), 3);
    EXPECT_NE(received.find("event: expired"), std::string::npos) << received;
}

// Anyone can post junk refresh tokens. Each used to open a write transaction whose rollback
// emptied every user's kept first pages; a transaction that changed nothing leaves them be.
TEST(Resilience, OnlyTransactionsThatChangedSomethingMakeKeptAnswersStale)
{
    const auto dir = std::filesystem::temp_directory_path() / ("ostrel-resilience-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        const test::ScratchDatabase database(dir.string(), "mail.db");
        Store store(database.location(), 1);
        AccountStore accounts(store);
        const std::int64_t account = accounts.createAccount("ana@ostrel.test", "senha-da-ana");
        const IssuedTokens tokens = accounts.openSession(account, 900);

        // The read connection notices the writes above once; after that it has nothing new.
        EXPECT_THROW((void)accounts.refresh("lixo", 900), ApiError);
        const std::uint64_t before = store.generation();
        for (int i = 0; i < 3; ++i)
            EXPECT_THROW((void)accounts.refresh("lixo-" + std::to_string(i), 900), ApiError);
        {
            Store::Transaction idle(store);
            idle.commit();
        }
        EXPECT_EQ(store.generation(), before);

        // A refresh that writes (a new access token) does make them stale.
        (void)accounts.refresh(tokens.refreshToken, 900);
        EXPECT_GT(store.generation(), before);
    }
    std::filesystem::remove_all(dir);
}
