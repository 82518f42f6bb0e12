/*
 * Stands in front of a real file system and decides for each counted call whether it goes through,
 * fails, is cut short or is delayed. A call passes through next(), which numbers it within its
 * kind and looks for a planned fault covering that number; without an error the call is forwarded.
 * Counts, faults and delays are shared by all threads under one mutex, which is released before
 * any delay or real call. Faults are planned relative to the calls already made, so a test can
 * plan them midway.
 */
#include "engine/fs/failing_file_system.h"

#include <algorithm>
#include <climits>
#include <thread>

namespace tessivar {

void FailingFileSystem::fail(FileCall call, int error, int nth, int times) {
    std::lock_guard lock(mutex_);
    // Turns "from now on" into a fixed call number. After 3 reads, nth 1 and times 2 give first 4
    // and last 5, so the fourth and fifth reads fail.
    const int first = counts_[static_cast<std::size_t>(call)] + nth;
    // EVERY_CALL_AFTER is 0, which the sum would turn into a range ending before it starts;
    // INT_MAX leaves it open instead.
    const int last = times == EVERY_CALL_AFTER ? INT_MAX : first + times - 1;
    faults_.push_back(Fault{call, first, last, error});
}

void FailingFileSystem::shorten_write(std::size_t bytes, int nth) {
    std::lock_guard lock(mutex_);
    const int first = counts_[static_cast<std::size_t>(FileCall::write)] + nth;
    // Error 0 marks a short write. The limit is at least 1 byte, since a caller that loops until
    // everything is written would make no progress on writes of 0 bytes.
    faults_.push_back(Fault{FileCall::write, first, first, 0, std::max<std::size_t>(bytes, 1)});
}

// Holds one delay for each kind: a later call replaces the earlier delay, and a delay of zero
// lifts it.
void FailingFileSystem::slow_down(FileCall call, std::chrono::microseconds delay) {
    std::lock_guard lock(mutex_);
    delays_[static_cast<std::size_t>(call)] = delay;
}

void FailingFileSystem::date_renamed_files_anew() {
    std::lock_guard lock(mutex_);
    dates_renamed_files_ = true;
}

// Drops the planned errors and short writes only; the call counts, the delays and the dating of
// renamed files stay as they are.
void FailingFileSystem::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Calls that were made to fail are counted too, since next() counts before it looks at the plan.
int FailingFileSystem::calls(FileCall call) {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(call)];
}

FailingFileSystem::Verdict FailingFileSystem::next(FileCall call) {
    std::chrono::microseconds delay{};
    Verdict verdict;
    {
        std::lock_guard lock(mutex_);
        // Counting up and reading the number happen under one lock, so two threads never get the
        // same number and a fault for a single call strikes once.
        const int number = ++counts_[static_cast<std::size_t>(call)];
        delay = delays_[static_cast<std::size_t>(call)];
        // The fault planned first wins where ranges overlap. Faults are not removed once used;
        // their range simply lies behind the count.
        for (const Fault& fault : faults_) {
            if (fault.call == call && number >= fault.first && number <= fault.last) {
                verdict = Verdict{fault.error, fault.short_write, true};
                break;
            }
        }
    }
    // Waited out of the lock: slow calls overlap, as they do on a NAS.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return verdict;
}

// Drops the rest of the verdict, which is enough for calls that cannot be cut short; write() asks
// next() itself.
int FailingFileSystem::planned_error(FileCall call) {
    return next(call).error;
}

int FailingFileSystem::status(const std::string& path, FileStatus& status, bool follow_links) {
    if (const int error = planned_error(FileCall::status)) return error;
    return real_.status(path, status, follow_links);
}

// Counts as a status call like the other three, so a fault planned for the second status call
// strikes whichever of them comes second.
int FailingFileSystem::status_on_device(std::uint64_t device, const std::string& path,
                                        FileStatus& status) {
    if (const int error = planned_error(FileCall::status)) return error;
    return real_.status_on_device(device, path, status);
}

int FailingFileSystem::status_at(FileHandle folder, const std::string& name, FileStatus& status,
                                 bool follow_links) {
    if (const int error = planned_error(FileCall::status)) return error;
    return real_.status_at(folder, name, status, follow_links);
}

int FailingFileSystem::status_of(FileHandle file, FileStatus& status) {
    if (const int error = planned_error(FileCall::status)) return error;
    return real_.status_of(file, status);
}

int FailingFileSystem::resolve(const std::string& path, std::string& resolved) {
    if (const int error = planned_error(FileCall::resolve)) return error;
    return real_.resolve(path, resolved);
}

int FailingFileSystem::open(const std::string& path, OpenFor purpose, FileHandle& file,
                            std::uint32_t permissions) {
    if (const int error = planned_error(FileCall::open)) return error;
    return real_.open(path, purpose, file, permissions);
}

int FailingFileSystem::close(FileHandle file) {
    // The file goes either way, as a failed close(2) leaves it closed.
    const int error = planned_error(FileCall::close);
    // The real close runs even when a failure is planned, so no descriptor leaks; the planned
    // error takes precedence over a real one.
    const int real_error = real_.close(file);
    return error != 0 ? error : real_error;
}

std::int64_t FailingFileSystem::read(FileHandle file, void* data, std::size_t size) {
    // Reads and writes return a byte count, so an error goes back as a negative number: a planned
    // EIO is returned as -EIO.
    if (const int error = planned_error(FileCall::read)) return -error;
    return real_.read(file, data, size);
}

// Shares its count with read(): after one of each, the next call of either is number 3.
std::int64_t FailingFileSystem::read_at(FileHandle file, void* data, std::size_t size,
                                        std::int64_t offset) {
    if (const int error = planned_error(FileCall::read)) return -error;
    return real_.read_at(file, data, size, offset);
}

std::int64_t FailingFileSystem::write(FileHandle file, const void* data, std::size_t size) {
    const Verdict verdict = next(FileCall::write);
    if (verdict.error != 0) return -verdict.error;
    // Without the test for `planned`, an ordinary write would be cut to 0 bytes, the default
    // limit. A limit of 100 turns 4096 bytes into 100 and leaves a write of 50 as it is.
    if (verdict.planned) size = std::min(size, verdict.short_write);
    return real_.write(file, data, size);
}

int FailingFileSystem::skip(FileHandle file, std::int64_t bytes) {
    if (const int error = planned_error(FileCall::skip)) return error;
    return real_.skip(file, bytes);
}

int FailingFileSystem::resize(FileHandle file, std::int64_t size) {
    if (const int error = planned_error(FileCall::resize)) return error;
    return real_.resize(file, size);
}

int FailingFileSystem::set_permissions(FileHandle file, std::uint32_t permissions) {
    if (const int error = planned_error(FileCall::set_permissions)) return error;
    return real_.set_permissions(file, permissions);
}

int FailingFileSystem::set_times(FileHandle file, std::int64_t access_ns, std::int64_t modify_ns) {
    if (const int error = planned_error(FileCall::set_times)) return error;
    return real_.set_times(file, access_ns, modify_ns);
}

int FailingFileSystem::flush(FileHandle file) {
    if (const int error = planned_error(FileCall::flush)) return error;
    return real_.flush(file);
}

int FailingFileSystem::drop_cached_pages(FileHandle file) {
    if (const int error = planned_error(FileCall::drop_cached_pages)) return error;
    return real_.drop_cached_pages(file);
}

int FailingFileSystem::read_ahead(FileHandle file) {
    if (const int error = planned_error(FileCall::read_ahead)) return error;
    return real_.read_ahead(file);
}

int FailingFileSystem::flush_folder(const std::string& folder) {
    if (const int error = planned_error(FileCall::flush_folder)) return error;
    return real_.flush_folder(folder);
}

int FailingFileSystem::flush_file_system(const std::string& path) {
    if (const int error = planned_error(FileCall::flush_file_system)) return error;
    return real_.flush_file_system(path);
}

int FailingFileSystem::replace(const std::string& from, const std::string& to) {
    if (const int error = planned_error(FileCall::replace)) return error;
    // The files are dated only after a real rename; a planned or real failure returns first and
    // leaves the times alone.
    if (const int error = real_.replace(from, to)) return error;
    {
        std::lock_guard lock(mutex_);
        // The flag is read under the lock, which is then released, so the calls below do not hold
        // up other threads.
        if (!dates_renamed_files_) return 0;
    }
    FileHandle file;
    // The rename has already happened, so failing to open or date the file is not reported as a
    // failed replace. These calls go straight to the real file system and thus neither count nor
    // meet planned faults.
    if (real_.open(to, OpenFor::retiming, file, 0) != 0) return 0;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Access and modification time both become the present, in nanoseconds since the epoch.
    real_.set_times(file, now, now);
    real_.close(file);
    return 0;
}

int FailingFileSystem::link(const std::string& existing, const std::string& name) {
    if (const int error = planned_error(FileCall::link)) return error;
    return real_.link(existing, name);
}

int FailingFileSystem::remove_file(const std::string& path) {
    if (const int error = planned_error(FileCall::remove_file)) return error;
    return real_.remove_file(path);
}

int FailingFileSystem::make_folder(const std::string& path, std::uint32_t permissions) {
    if (const int error = planned_error(FileCall::make_folder)) return error;
    return real_.make_folder(path, permissions);
}

int FailingFileSystem::remove_folder(const std::string& path) {
    if (const int error = planned_error(FileCall::remove_folder)) return error;
    return real_.remove_folder(path);
}

int FailingFileSystem::list_folder(const std::string& folder, std::vector<FolderEntry>& entries) {
    if (const int error = planned_error(FileCall::list_folder)) return error;
    return real_.list_folder(folder, entries);
}

int FailingFileSystem::list_statuses(FileHandle folder, std::vector<ListedStatus>& entries) {
    if (const int error = planned_error(FileCall::list_statuses)) return error;
    return real_.list_statuses(folder, entries);
}

int FailingFileSystem::lock_exclusive(FileHandle file) {
    if (const int error = planned_error(FileCall::lock_exclusive)) return error;
    return real_.lock_exclusive(file);
}

// Process queries have no kind in FileCall: they are neither counted nor delayed and cannot be
// made to fail.
std::int64_t FailingFileSystem::process_id() {
    return real_.process_id();
}

bool FailingFileSystem::process_alive(std::int64_t pid) {
    return real_.process_alive(pid);
}

}  // namespace tessivar
