// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/CurlLibrary.h"

#include <mutex>

#ifdef QUORVANE_CURL_AT_FIRST_USE
#include <dlfcn.h>
#endif

using namespace Qt::StringLiterals;

namespace {
// Fills one process-wide table of libcurl function pointers, either by looking names up in a
// library opened at run time or by taking the linked functions, as the build chooses. The first
// get() does this work once; later calls return the same table, or null after a failed load. This
// string is written only during that one-time step, so failure() reads it without a lock.
QString loadFailure;

#ifdef QUORVANE_CURL_AT_FIRST_USE
// The library's ABI name, as the linker would have recorded it.
constexpr const char *LibraryName = "libcurl.so.4";

template <typename F> bool find(void *library, const char *name, F &function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

bool load(CurlLibrary &api)
{
    // RTLD_NOW resolves the library's undefined functions here, so a broken dependency fails the
    // load instead of a later call.
    void *library = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        loadFailure = u"библиотека %1 не найдена или не загружается"_s.arg(QString::fromLatin1(LibraryName));
        return false;
    }
    // Kept loaded for the rest of the run, as a linked library is.
    const bool all = find(library, "curl_global_init", api.global_init)
        && find(library, "curl_multi_init", api.multi_init)
        && find(library, "curl_multi_cleanup", api.multi_cleanup)
        && find(library, "curl_multi_add_handle", api.multi_add_handle)
        && find(library, "curl_multi_remove_handle", api.multi_remove_handle)
        && find(library, "curl_multi_perform", api.multi_perform)
        && find(library, "curl_multi_info_read", api.multi_info_read)
        && find(library, "curl_multi_poll", api.multi_poll)
        && find(library, "curl_multi_wakeup", api.multi_wakeup)
        && find(library, "curl_easy_init", api.easy_init)
        && find(library, "curl_easy_cleanup", api.easy_cleanup)
        && find(library, "curl_easy_setopt", api.easy_setopt)
        && find(library, "curl_easy_getinfo", api.easy_getinfo)
        && find(library, "curl_easy_strerror", api.easy_strerror)
        && find(library, "curl_slist_append", api.slist_append)
        && find(library, "curl_slist_free_all", api.slist_free_all);
    // The chain stops at the first missing name and leaves the table partly filled; get() then
    // returns null, so callers don't see it.
    if (!all)
        loadFailure = u"в библиотеке %1 нет нужных функций (нужна версия 7.68 или новее)"_s.arg(
            QString::fromLatin1(LibraryName));
    return all;
}
#else
bool load(CurlLibrary &api)
{
    // Values are matched by position, so this order must follow the member order in CurlLibrary.
    api = { curl_global_init, curl_multi_init, curl_multi_cleanup, curl_multi_add_handle,
        curl_multi_remove_handle, curl_multi_perform, curl_multi_info_read, curl_multi_poll,
        curl_multi_wakeup, curl_easy_init, curl_easy_cleanup, curl_easy_setopt, curl_easy_getinfo,
        curl_easy_strerror, curl_slist_append, curl_slist_free_all };
    return true;
}
#endif
} // namespace

const CurlLibrary *CurlLibrary::get()
{
    static CurlLibrary api {};
    static bool loaded = false;
    static std::once_flag once;
    // Threads arriving during the load wait here for its result. A failed load is not tried again.
    std::call_once(once, [] {
        loaded = load(api);
        if (loaded)
            api.global_init(CURL_GLOBAL_DEFAULT);
    });
    return loaded ? &api : nullptr;
}

QString CurlLibrary::failure()
{
    get();
    return loadFailure;
}
