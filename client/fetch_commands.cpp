// The command exports that fill the local caches from the login server.
#include "client/block_reader.h"
#include "client/client_state.h"
#include "client/command_layer.h"
#include "client/conversation.h"
#include "client/environments.h"
#include "client/exchange.h"
#include "client/group_cache.h"
#include "client/include/zentrel.h"
#include "client/names.h"
#include "client/param_node.h"
#include "client/param_tree.h"
#include "client/user_block.h"
#include "client/user_cache.h"
#include "client/wire_items.h"
#include "common/logline.h"

#include <cstdlib>
#include <cstring>
#include <vector>
#include "client/records.h"
#include <cstdint>

namespace {

// Command numbers passed to PutCommand to start each kind of request.
constexpr uint32_t kGetAllUsersCmd = 6502;
constexpr uint32_t kGetNamedUserCmd = 6503;
constexpr uint32_t kGetAllGroupsCmd = 6609;
constexpr uint32_t kGetNamedGroupCmd = 6610;
constexpr uint32_t kGetAppCmd = 6617;
constexpr uint32_t kGetParamTreeCmd = 6622;

// Starts a request: PutCommand with its result stored; 0 to go on.
int Begin(uint32_t command) {
    int result = PutCommand(command);
    return SetLastErrorCode(result, result);
}

int Post(const char *descriptor) {
    // Sends the request built since Begin to the login server at g_client's host and port.
    int result = SendKeyvornConversation(g_client.host, g_client.port, descriptor);
    return SetLastErrorCode(result, result);
}

int ReadInt(uint32_t *value) {
    // ReadReplyInt must report exactly 4 bytes read; a short or failed read becomes OrvixErrComms.
    return ReadReplyInt(0, value) == 4 ? 0 : OrvixErrComms;
}

// A length item and that many bytes; the length is checked against the
// bytes present before anything is allocated.
int ReadBlock(std::vector<unsigned char> *block) {
    uint32_t length = 0;
    if (ReadInt(&length) != 0) return OrvixErrComms;
    // The comparison is made in 64 bits, so every u32 length compares as its true positive value,
    // and an oversized one is refused before resize allocates it.
    if (int64_t(length) > ReplyBytesLeft()) return OrvixErrComms;
    block->resize(length);
    if (ReadReplyBytes(0, block->data(), int(length), 0) != int(length)) return OrvixErrComms;
    return 0;
}

// The part of a full fetch after the request: status, time stamp, unused
// word, count, blocks. The old cache stays unless every record decoded.
template <typename Record, typename Convert, typename Install>
int ReadFullFetch(uint32_t *timeStamp, int currentCount, Convert convert, Install install) {
    uint32_t status = 0, unused = 0, count = 0;
    if (ReadInt(&status) != 0) return SetLastErrorCode(OrvixErrComms, -1);
    // The server's status is stored as the last error code whatever it is.
    SetLastErrorCode(int(status), 0);
    // Up to date: the cache is not touched and the current count is returned as if it had been
    // fetched.
    if (status == OrvixErrUpToDate) return currentCount;
    if (status != 0) return -1;
    if (ReadInt(timeStamp) != 0 || ReadInt(&unused) != 0 || ReadInt(&count) != 0)
        return SetLastErrorCode(OrvixErrComms, -1);
    // Each record brings at least its length item.
    if (count > uint32_t(ReplyBytesLeft()) / 4) return SetLastErrorCode(OrvixErrComms, -1);
    // At least one element is allocated, so a count of 0 still yields an array and an empty reply
    // replaces the cache with zero records.
    auto *records = static_cast<Record *>(calloc(count > 0 ? count : 1, sizeof(Record)));
    if (records == nullptr) return SetLastErrorCode(OrvixErrInsufficientMemory, -1);
    std::vector<unsigned char> block;
    uint32_t done = 0;
    int error = 0;
    // done is incremented for the record that failed as well, so the cleanup covers it too. That
    // slot is zeroed by calloc, and ConvertTransportBlockToUser leaves a user record zeroed on
    // failure.
    for (; done < count && error == 0; ++done) {
        error = ReadBlock(&block);
        if (error == 0) error = convert(block.data(), long(block.size()), &records[done], 1);
    }
    if (error != 0) {
        for (uint32_t i = 0; i < done; ++i) install.free(&records[i]);
        free(records);
        return SetLastErrorCode(error, -1);
    }
    // replace frees the old cache and takes ownership of this array.
    install.replace(records, int(count));
    return int(count);
}

// Adapter that gives the templates the user cache's functions; free clears a record in place
// rather than freeing its slot.
struct UserInstall {
    void free(UserRecord *r) { FreeUserRecord(r, false); }
    void replace(UserRecord *r, int n) { ReplaceUserArray(r, n); }
    int resize(int n) { return ResizeUserArray(n); }
    void sort() { SortUserArray(); }
    UserRecord *find(const char *name) { return FindUser(name); }
};

struct GroupInstall {
    void free(GroupRecord *r) { FreeGroupRecord(r, false); }
    void replace(GroupRecord *r, int n) { ReplaceGroupArray(r, n); }
    int resize(int n) { return ResizeGroupArray(n); }
    void sort() { SortGroupArray(); }
    GroupRecord *find(const char *name) { return FindGroup(name); }
};

// The part of a fetch-one after the request: status, length, block,
// decoded into slot. 0 or the code.
template <typename Record, typename Convert>
int ReadOne(Record *slot, Convert convert) {
    uint32_t status = 0;
    if (ReadInt(&status) != 0) return OrvixErrComms;
    // A nonzero status is passed back as the result, and the slot is not touched.
    if (status != 0) return int(status);
    std::vector<unsigned char> block;
    int error = ReadBlock(&block);
    if (error != 0) return error;
    error = convert(block.data(), long(block.size()), slot, 1);
    // Zeroing the slot on a failed decode keeps the cache's spare slot empty for the next attempt.
    if (error != 0) memset(slot, 0, sizeof *slot);
    return error;
}

// A named record from the cache, or fetched from the login server into a
// new slot of it (the cache then sorted again); nullptr with the code kept.
template <typename Array, typename Convert, typename Install>
auto FetchNamed(uint32_t command, const char *name, Array &cache, Convert convert, Install install)
    -> decltype(cache.records) {
    // A cache hit returns without any request to the server.
    if (auto *cached = install.find(name)) return cached;
    // A free slot is made before the request so that the reply can decode straight into
    // records[count]. Example: count and capacity 20 grow the capacity to 30.
    if (cache.count >= cache.capacity) {
        int result = install.resize(cache.capacity + 10);
        if (result != 0) return SetLastErrorCode(result, 0), nullptr;
    }
    if (Begin(command) != 0) return nullptr;
    SendCountedString(0, name);
    AppendIntItem(0, 1);
    AppendIntItem(0, cache.timeStamp);
    if (Post("I L D-1") != 0) return nullptr;
    int error = ReadOne(&cache.records[cache.count], convert);
    SetLastErrorCode(error, 0);
    if (error != 0) return nullptr;
    // The slot counts only after a good decode; a failed one stays beyond count, zeroed.
    ++cache.count;
    install.sort();
    // Sorting may move the new record away from the end, so it is looked up again by name.
    return install.find(name);
}

}  // namespace

extern "C" {

int OrvixGetAllUsers(void) {
    if (Begin(kGetAllUsersCmd) != 0) return -1;
    AppendIntItem(0, 1);
    // The cache's time stamp lets the server answer up to date, in which case nothing is replaced.
    AppendIntItem(0, g_users.timeStamp);
    if (Post("I  L D-1") != 0) return -1;
    // Returns the number of users now cached, or -1 with the last error code set.
    return ReadFullFetch<UserRecord>(&g_users.timeStamp, g_users.count, ConvertTransportBlockToUser,
                                     UserInstall{});
}

int OrvixGetAllGroups(void) {
    if (Begin(kGetAllGroupsCmd) != 0) return -1;
    AppendIntItem(0, 1);
    AppendIntItem(0, g_groups.timeStamp);
    if (Post("I I I L D-1") != 0) return -1;
    return ReadFullFetch<GroupRecord>(&g_groups.timeStamp, g_groups.count,
                                      ConvertTransportBlockToGroup, GroupInstall{});
}

UserHandle OrvixGetNamedUser(const char *name) {
    if (!IsValidUserName(name)) return SetLastErrorCode(OrvixErrInvalidParameter, 0), nullptr;
    return FetchNamed(kGetNamedUserCmd, name, g_users, ConvertTransportBlockToUser, UserInstall{});
}

GroupHandle OrvixGetNamedGroup(const char *name) {
    if (!IsValidObjectName(name)) return SetLastErrorCode(OrvixErrInvalidParameter, 0), nullptr;
    // The connection is checked before the cache, so while disconnected even a group already
    // cached is not returned.
    if (!g_client.connected) return SetLastErrorCode(OrvixErrNotConnected, 0), nullptr;
    return FetchNamed(kGetNamedGroupCmd, name, g_groups, ConvertTransportBlockToGroup, GroupInstall{});
}

int OrvixGetApp(const char *environment, const char *application) {
    if (environment == nullptr || application == nullptr)
        return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
    int result = Begin(kGetAppCmd);
    if (result != 0) return result;
    AppendIntItem(0, 1);
    AppendIntItem(0, 0);
    SendCountedString(0, environment);
    SendCountedString(0, application);
    result = Post("I I L D-1");
    if (result != 0) return result;
    // The reply is a status, a word that is read and dropped, then one length-prefixed
    // AppTransportBlock.
    uint32_t status = 0, unused = 0;
    if (ReadInt(&status) != 0) return SetLastErrorCode(OrvixErrComms, OrvixErrComms);
    if (status != 0) return SetLastErrorCode(int(status), int(status));
    std::vector<unsigned char> block;
    result = ReadInt(&unused);
    if (result == 0) result = ReadBlock(&block);
    if (result != 0) return SetLastErrorCode(result, result);
    // The cached application goes only once the new one is known to be good.
    result = CheckAppTransportBlock(block.data(), block.size());
    if (result != 0) return SetLastErrorCode(result, result);

    // From here the cache changes: the environment is found or added, the old application is
    // removed, and a fresh slot is added for the new one.
    if (!EnsureEnvironmentList()) return SetLastErrorCode(1, 1);
    EnvironmentRecord *env = FindEnvironment(environment);
    if (env == nullptr) env = AddEnvironmentRecord(environment, 0);
    if (env == nullptr) return SetLastErrorCode(1, 1);
    if (FindApplication(env, application) != nullptr) {
        result = DeleteApplicationRecord(env, application);
        if (result != 0) return SetLastErrorCode(result, result);
    }
    ApplicationRecord *added = AddApplicationRecord(env, application);
    if (added == nullptr) return SetLastErrorCode(1, 1);
    int error = 0;
    ApplicationRecord *converted = ConvertTransportBlockToApp(block.data(), block.size(), &error);
    if (converted == nullptr) return SetLastErrorCode(error, error);
    // The slot's own name is freed because the whole slot is overwritten by the converted record,
    // which brings its own name and tree roots.
    free(added->name);
    *added = *converted;
    // Only the converted struct itself is freed; its strings now belong to the slot in the
    // environment.
    free(converted);
    return SetLastErrorCode(0, 0);
}

int OrvixGetParamTree(const char *environment, const char *application, const char *path,
                      int permission, int siblings) {
    if (application == nullptr || application[0] == '\0')
        return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
    int result = Begin(kGetParamTreeCmd);
    if (result != 0) return result;
    SendCountedString(0, environment);
    SendCountedString(0, application);
    SendCountedString(0, path);
    AppendIntItem(0, uint32_t(permission));
    AppendIntItem(0, uint32_t(siblings));
    AppendIntItem(0, 1);
    AppendIntItem(0, 0);
    result = Post("C0 I L D-1");
    if (result != 0) return result;
    // The reply has the same shape as OrvixGetApp's: status, a dropped word, one block.
    uint32_t status = 0, unused = 0;
    if (ReadInt(&status) != 0) return SetLastErrorCode(OrvixErrComms, OrvixErrComms);
    if (status != 0) return SetLastErrorCode(int(status), int(status));
    std::vector<unsigned char> block;
    result = ReadInt(&unused);
    if (result == 0) result = ReadBlock(&block);
    if (result != 0) return SetLastErrorCode(result, result);
    // Nothing of the store changes unless the whole subtree reads and has a
    // place to go: a node read replaces the cached node of its uid.
    BlockReader in{block.data(), block.size(), 0};
    // The check walks a copy of the reader, so in still starts at offset 0 for the conversion.
    BlockReader check = in;
    uint32_t parent = 0;
    result = CheckParamTreeBlock(check, siblings != 0, &parent);
    // The first node's parent uid, found by the check, decides whether the subtree has a place in
    // the cached application before any node enters the store.
    if (result == 0) result = CanAttachParamTree(environment, application, parent);
    if (result != 0) return SetLastErrorCode(result, result);
    int error = 0;
    uint32_t first = ConvertTransportBlockToParamTree(in, &error, siblings != 0);
    // When conversion yields uid 0, nothing is attached and the conversion's error is returned;
    // otherwise the attach result is returned.
    if (first != 0) error = AttachParamTree(environment, application, first, permission != 0);
    return SetLastErrorCode(error, error);
}

}  // extern "C"
