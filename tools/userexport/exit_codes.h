// The export tool's exit codes, which its exports and readers also give.
#pragma once

enum ExportExitCode {
  kExportOk = 0,
  // A file that cannot be opened, read, sought, allocated or written.
  kExportFileFailed = 1,
  // An unsupported version, a partial record or unusable access levels.
  kExportBadInput = 2,
};
