#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace ostrel {

// One instance per interface type for the whole run, each built the first time something
// looks it up. Instances are destroyed in the reverse order of their construction, so a
// service never outlives what it was built from.
class ServiceRegistry
{
public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry &) = delete;
    ServiceRegistry &operator=(const ServiceRegistry &) = delete;
    ~ServiceRegistry();

    template<typename Interface>
    void registerFactory(std::function<std::unique_ptr<Interface>()> factory)
    {
        Entry &entry = m_entries[std::type_index(typeid(Interface))];
        entry.factory = [factory = std::move(factory)]() -> std::shared_ptr<void> {
            return std::shared_ptr<Interface>(factory());
        };
        entry.instance.reset();
        entry.pointer = nullptr;
    }

    // An instance made elsewhere (the start-up services); the registry does not own it.
    template<typename Interface>
    void registerInstance(Interface *instance)
    {
        Entry &entry = m_entries[std::type_index(typeid(Interface))];
        entry.factory = nullptr;
        entry.instance.reset();
        entry.pointer = instance;
    }

    template<typename Interface>
    [[nodiscard]] bool contains() const
    {
        return m_entries.count(std::type_index(typeid(Interface))) != 0;
    }

    template<typename Interface>
    [[nodiscard]] Interface &get()
    {
        auto it = m_entries.find(std::type_index(typeid(Interface)));
        if (it == m_entries.end())
            throw std::logic_error(std::string("service not registered: ") + typeid(Interface).name());
        Entry &entry = it->second;
        if (!entry.pointer) {
            if (entry.building)
                throw std::logic_error(std::string("service depends on itself: ") + typeid(Interface).name());
            entry.building = true;
            std::shared_ptr<void> made = entry.factory();
            entry.building = false;
            entry.instance = made;
            entry.pointer = made.get();
            m_built.push_back(made);
        }
        return *static_cast<Interface *>(entry.pointer);
    }

private:
    struct Entry
    {
        std::function<std::shared_ptr<void>()> factory;
        std::shared_ptr<void> instance;
        void *pointer = nullptr;
        bool building = false;
    };

    std::unordered_map<std::type_index, Entry> m_entries;
    std::vector<std::shared_ptr<void>> m_built;
};

} // namespace ostrel
