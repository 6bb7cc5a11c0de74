/*
 * Steps through the images of one message and fetches their bytes as they are needed. Moving
 * publishes the new position first and then loads that image and the one after it. Results and
 * error texts are kept in the state under the attachment's index, which is not its position in the
 * list, and m_inFlight holds the indexes being fetched. Together these three keep an image from
 * being requested twice.
 */
#include "features/mail/presentation/cubit/attachment_viewer_cubit.h"

#include "core/async/guard.h"
#include "core/failure.h"

#include <algorithm>

namespace ostrel {

namespace {

// Position 7 in a list of three images becomes 2, and a negative one becomes 0.
AttachmentViewerState initialState(QList<Attachment> images, qint64 current)
{
    AttachmentViewerState state;
    // A position outside the list would point at no image at all.
    state.current = images.isEmpty() ? 0 : std::clamp<qint64>(current, 0, images.size() - 1);
    // Moved only now, because the clamp above still needs the size of the list.
    state.images = std::move(images);
    return state;
}

} // namespace

AttachmentViewerCubit::AttachmentViewerCubit(MailRepository &repository, QString folder,
                                             QList<Attachment> images, qint64 current, qint64 uid,
                                             QObject *parent)
    : Cubit<AttachmentViewerState>(initialState(std::move(images), current), parent)
    , m_repository(repository)
    , m_folder(std::move(folder))
    , m_uid(uid)
{
}

QCoro::Task<void> AttachmentViewerCubit::start()
{
    co_await _show(state().current);
}

QCoro::Task<void> AttachmentViewerCubit::next()
{
    if (state().current < state().images.size() - 1)
        co_await _show(state().current + 1);
}

QCoro::Task<void> AttachmentViewerCubit::previous()
{
    if (state().current > 0)
        co_await _show(state().current - 1);
}

QCoro::Task<void> AttachmentViewerCubit::retry()
{
    // With an empty list there is no shown image to fetch again.
    if (state().current < 0 || state().current >= state().images.size())
        co_return;
    AttachmentViewerState next = state();
    // The old error must go first, since _load skips an index that has one.
    next.errors.remove(next.images.at(next.current).index);
    publish(std::move(next));
    co_await _load(state().current);
}

QCoro::Task<void> AttachmentViewerCubit::_show(qint64 position)
{
    AttachmentViewerState next = state();
    next.current = position;
    publish(std::move(next));
    // The image after the shown one is fetched ahead; both run at once.
    QCoro::Task<void> shown = _load(position);
    // A QCoro task starts running when it is called, so this request does not wait for the first.
    // Past the last image _load returns at once.
    QCoro::Task<void> ahead = _load(position + 1);
    co_await std::move(shown);
    co_await std::move(ahead);
}

QCoro::Task<void> AttachmentViewerCubit::_load(qint64 position)
{
    if (position < 0 || position >= state().images.size())
        co_return;
    const qint64 index = state().images.at(position).index;
    if (state().bytes.contains(index) || state().errors.contains(index) || m_inFlight.contains(index))
        co_return;
    auto guard = guardOf(this);
    // Marked before the wait, so that a second call for the same index finds it and returns.
    m_inFlight.insert(index);
    try {
        QByteArray bytes = co_await m_repository.attachment(m_folder, m_uid, index);
        if (!guard)
            co_return;
        m_inFlight.remove(index);
        // The state is read afresh after the wait, as another load may have published meanwhile
        // and an older copy would undo its result.
        AttachmentViewerState next = state();
        next.bytes.insert(index, std::move(bytes));
        publish(std::move(next));
    } catch (const Failure &failure) {
        if (!guard)
            co_return;
        m_inFlight.remove(index);
        AttachmentViewerState next = state();
        next.errors.insert(index, failure.message());
        publish(std::move(next));
    } catch (...) {
        // Other exceptions leave no error in the state, so with the mark gone a later _load can
        // try again.
        if (guard)
            m_inFlight.remove(index);
        throw;
    }
}

} // namespace ostrel
