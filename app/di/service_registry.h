#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

// Holds at most one instance per lookup key; a key is an interface type, or the class itself
// for controllers without one. Unregistering only drops the registry's reference: whoever
// captured the instance keeps using it, and it is released when the last holder lets go.
class ServiceRegistry {
public:
    // Looking up a key that is not registered is a programming error.
    class NotRegistered : public std::logic_error {
    public:
        using std::logic_error::logic_error;
    };

    template <typename Key>
    void registerSingleton(std::shared_ptr<Key> instance)
    {
        if (!instance)
            throw std::invalid_argument(std::string("null instance for ") + typeid(Key).name());
        _entries[std::type_index(typeid(Key))] = std::static_pointer_cast<void>(std::move(instance));
    }

    template <typename Key>
    std::shared_ptr<Key> get() const
    {
        const auto it = _entries.find(std::type_index(typeid(Key)));
        if (it == _entries.end())
            throw NotRegistered(std::string("Service not registered: ") + typeName<Key>());
        return std::static_pointer_cast<Key>(it->second);
    }

    // The registered instance, or none.
    template <typename Key>
    std::shared_ptr<Key> find() const
    {
        const auto it = _entries.find(std::type_index(typeid(Key)));
        return it == _entries.end() ? nullptr : std::static_pointer_cast<Key>(it->second);
    }

    template <typename Key>
    bool isRegistered() const
    {
        return _entries.find(std::type_index(typeid(Key))) != _entries.end();
    }

    template <typename Key>
    void unregister()
    {
        _entries.erase(std::type_index(typeid(Key)));
    }

private:
    template <typename Key>
    static std::string typeName();

    std::unordered_map<std::type_index, std::shared_ptr<void>> _entries;
};

std::string demangledServiceName(const std::type_info& type);

template <typename Key>
std::string ServiceRegistry::typeName()
{
    return demangledServiceName(typeid(Key));
}

// QObject instances must be deleted on their own thread's event loop, after any signal that
// is being delivered to them: the registry and its holders share them through this helper.
template <typename T, typename... Args>
std::shared_ptr<T> makeShared(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* object) {
        if constexpr (std::is_base_of_v<QObject, T>)
            object->deleteLater();
        else
            delete object;
    });
}
