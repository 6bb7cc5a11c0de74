/*
 * Throws StoreError from the PostgreSQL migration, leaving the database passed to it untouched.
 */
#include "engine/store/schema.h"

#include "engine/store/database.h"
#include "engine/store/store_error.h"

namespace ostrel::engine {

void Schema::migratePostgres(Database &)
{
    throw StoreError("PostgreSQL schema: being written");
}

} // namespace ostrel::engine
