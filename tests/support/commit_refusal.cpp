/*
 * Makes a store database's commits fail and lets them go through again, with a mechanism chosen by
 * backend. On SQLite a file reader keeps the store file held. On PostgreSQL a deferred constraint
 * trigger on AUTHHIST raises an exception when the transaction commits. Hold records the database
 * that Release and Message later use, so Release before Hold fails.
 */
#include "tests/support/commit_refusal.h"

::testing::AssertionResult CommitRefusal::Hold(StoreDatabase &db) {
  db_ = &db;
  if (!db.isPostgres()) {
    if (reader_.Hold(db.file())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the reader could not read the store";
  }
  // Both statements must succeed; a failure of either reports the driver's last error.
  if (db.Exec("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
              "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$") &&
      db.Exec("CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON AUTHHIST "
              "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << db.lastError();
}

::testing::AssertionResult CommitRefusal::Release() {
  if (db_ == nullptr) return ::testing::AssertionFailure() << "not held";
  if (!db_->isPostgres()) {
    if (reader_.Release()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the reader did not end normally";
  }
  if (db_->Exec("DROP TRIGGER refuse_at_commit ON AUTHHIST")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << db_->lastError();
}

std::string CommitRefusal::Message() const {
  // Before Hold, db_ is null, so the SQLite text is given.
  return db_ != nullptr && db_->isPostgres() ? "refused at commit" : "database is locked";
}
