/*
 * Hands HTML to a worker thread and waits for the filtered result, falling back to escaped plain
 * text with a remote count of 0 when the queue is full, time runs out or the filter throws.
 */
#include "engine/mail/html_filter_pool.h"

#include "engine/mail/html_depth_guard.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <future>
#include <memory>

namespace ostrel::engine {

namespace {

boost::asio::thread_pool &pool()
{
    static boost::asio::thread_pool threads(HtmlFilterPool::kThreads);
    return threads;
}

// Counts queued and running tasks, including those whose caller has stopped waiting.
std::atomic<std::size_t> g_pending{0};

} // namespace

RemoteImageResult HtmlFilterPool::filter(const std::string &html, bool keep, std::chrono::milliseconds budget)
{
    if (html.empty())
        return {};
    // fetch_add returns the old value: with 16 pending, the next caller sees 16 and takes its own
    // increment back.
    if (g_pending.fetch_add(1) >= kMaxPending) {
        g_pending.fetch_sub(1);
        return {HtmlDepthGuard::textOnly(html), 0};
    }
    auto result = std::make_shared<std::promise<RemoteImageResult>>();
    std::future<RemoteImageResult> answer = result->get_future();
    // The task owns the promise and a copy of the HTML, since it may outlive this call.
    boost::asio::post(pool(), [result, input = std::make_shared<const std::string>(html), keep] {
        try {
            result->set_value(processRemoteImages(*input, keep));
        } catch (...) {
            result->set_exception(std::current_exception());
        }
        g_pending.fetch_sub(1);
    });
    if (answer.wait_for(budget) != std::future_status::ready)
        return {HtmlDepthGuard::textOnly(html), 0};
    try {
        return answer.get();
    } catch (...) {
        return {HtmlDepthGuard::textOnly(html), 0};
    }
}

} // namespace ostrel::engine
