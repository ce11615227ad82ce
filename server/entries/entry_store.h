// What an entry's rows carry besides themselves while auditing is on: the
// pair of its reference and document identifier (AUTHGUID) and the audit
// records of its new document and its deletion. The store only stores;
// whether the pair is kept or deleted is decided here.
#pragma once

struct AuthEntry;
struct AuthUser;

// A new entry's document identifier (nullptr: none): with auditing on, the
// pair is stored, then "Added new document" audited naming actingUser.
// 0 with auditing off or without identifier; -1 when the pair cannot be
// stored (also for an identifier longer than 40 characters, which is never
// cut); else the audit's result.
int AuditNewDocument(const AuthEntry *entry, const char *docGuid, const AuthUser *actingUser);

// Deletes the reference's rows of the table ("QUORV" or "AUTHHIST"); then,
// with auditing on, audits "Delete on entry <ref>" naming actingUser when
// the reference has a document identifier, and deletes its pair. A
// reference without rows succeeds; a text longer than a reference names
// no row and touches no pair. 0, or -1 after reporting.
int DeleteEntryRows(const char *table, const char *reference, const AuthUser *actingUser);
