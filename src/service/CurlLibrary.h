// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The functions of libcurl that the client calls. Where the build asks for it (Linux), the
// library is loaded when the first client needs it instead of with the program: it and the
// thirty libraries it brings (TLS, Kerberos, LDAP, SSH...) cost some 4 ms of every start, all
// of it before the first frame. Elsewhere they are the linked functions.
#include <QString>

#include <curl/curl.h>

struct CurlLibrary
{
    CURLcode (*global_init)(long flags);
    CURLM *(*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM *multi);
    CURLMcode (*multi_add_handle)(CURLM *multi, CURL *easy);
    CURLMcode (*multi_remove_handle)(CURLM *multi, CURL *easy);
    CURLMcode (*multi_perform)(CURLM *multi, int *running);
    CURLMsg *(*multi_info_read)(CURLM *multi, int *queued);
    CURLMcode (*multi_poll)(CURLM *multi, curl_waitfd *extra, unsigned int count, int timeoutMs, int *ready);
    CURLMcode (*multi_wakeup)(CURLM *multi);
    CURL *(*easy_init)();
    void (*easy_cleanup)(CURL *easy);
    CURLcode (*easy_setopt)(CURL *easy, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL *easy, CURLINFO info, ...);
    const char *(*easy_strerror)(CURLcode code);
    curl_slist *(*slist_append)(curl_slist *list, const char *text);
    void (*slist_free_all)(curl_slist *list);

    // The library, set up once per process (curl_global_init); null where it cannot be loaded,
    // and failure() then says why. Any thread.
    static const CurlLibrary *get();
    static QString failure();
};
