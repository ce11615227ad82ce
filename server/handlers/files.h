// The file requests: the ring log (8026), files of the home directory
// (8028, 8029), the rules file (8032, 8033, 8037, 8039), configuration
// texts (8053) and logos (8054). Every file a client names is confined to
// its folder: no absolute name, no ".." component.
#pragma once

#include <cstdint>

#include "server/handlers/request.h"

// The longest file a client may put (8029) and the longest route name or
// arch table it may announce (8053).
constexpr uint32_t kMaxPutFileLength = 64u * 1024u * 1024u;
constexpr uint32_t kMaxConfigItemLength = 64u * 1024u;
// A logo name is cut to this many characters.
constexpr unsigned kMaxLogoNameLength = 255;

int IPGetErrorLog(const RequestContext &request);
int IPGetHomeDirFile(const RequestContext &request);
int IPPutHomeDirFile(const RequestContext &request);
int IPGetConfigData(const RequestContext &request);
int IPGetLogo(const RequestContext &request);

int IPGetRulesFile(const RequestContext &request);
// An administrator's upload: a file that loads replaces the rules in use,
// and the tables that mirror them in the database are rewritten.
int IPPutRulesFile(const RequestContext &request);
int IPGetRulesFileTime(const RequestContext &request);
int IPGetCompressedRulesFile(const RequestContext &request);
