/*
 * Backs the lock with a default pthread mutex, which is not recursive, so lock calls enter just
 * when the thread does not already hold it.
 */
#include "pylon_core/threads/recursive_mutex.h"

#include <pthread.h>

namespace Pylon {

struct RecursiveMutex::Section {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    ~Section() { pthread_mutex_destroy(&mutex); }
};

RecursiveMutex::RecursiveMutex() : m_section(std::make_unique<Section>()) {}

RecursiveMutex::~RecursiveMutex() = default;

void RecursiveMutex::enter()
{
    pthread_mutex_lock(&m_section->mutex);
}

void RecursiveMutex::leave()
{
    pthread_mutex_unlock(&m_section->mutex);
}

} // namespace Pylon
