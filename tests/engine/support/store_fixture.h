#pragma once

// A store used in-process on a scratch database (SQLite, or PostgreSQL in that pass of the
// suite) holding one mailbox, "caixa@ostrel.test".
#include "engine/store/account_store.h"
#include "engine/store/statement.h"
#include "engine/store/store.h"
#include "support/scratch_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace ostrel::engine::test {

class StoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ostrel-store-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_database = std::make_unique<ScratchDatabase>(m_dir, "t.db");
        m_store = std::make_unique<Store>(m_database->location());
        AccountStore(*m_store).createMailbox("caixa@ostrel.test", "senha-segura");
        m_mailbox = *m_store->mailboxId("caixa@ostrel.test");
    }
    void TearDown() override
    {
        m_store.reset();
        m_database.reset();
        std::filesystem::remove_all(m_dir);
    }
    // The first column of the first row of `sql`, read on the writer.
    std::int64_t count(const std::string &sql)
    {
        std::lock_guard lock(m_store->mutex());
        Statement &st = m_store->db().prepare(sql);
        EXPECT_TRUE(st.step());
        const auto n = st.integer(0);
        st.reset();
        return n;
    }

    std::string m_dir;
    std::unique_ptr<ScratchDatabase> m_database;
    std::unique_ptr<Store> m_store;
    std::int64_t m_mailbox = 0;
};

} // namespace ostrel::engine::test
