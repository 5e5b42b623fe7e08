/*
 * Supplies a PostgreSQL factory that always returns null, creating no storage.
 */
#include "storage.h"

namespace lb {
std::unique_ptr<Storage> MakePostgresStorage(const std::string&) { return nullptr; }
}  // namespace lb
