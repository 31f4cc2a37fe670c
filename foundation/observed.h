#pragma once
// Observed<T>: a model field that views observe.
//
// set() announces every assignment, an equal value included, to the
// "will set" subscribers (they receive the new value while get() still
// answers the old one), then stores the value and tells the "did set"
// subscribers. A subscription ends when its context object is destroyed.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class Observed {
public:
    using Callback = std::function<void(const T&)>;

    Observed() = default;
    explicit Observed(T initial) : value_(std::move(initial)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T newValue)
    {
        announce(willSet_, newValue);
        value_ = std::move(newValue);
        announce(didSet_, value_);
    }
    Observed& operator=(T newValue)
    {
        set(std::move(newValue));
        return *this;
    }

    // Changes the value in place (one announcement, like an assignment).
    template <typename F>
    void modify(F&& change)
    {
        T copy = value_;
        change(copy);
        set(std::move(copy));
    }

    // Called before the value is stored, with the new value.
    void subscribeWillSet(QObject* context, Callback callback)
    {
        willSet_.push_back({QPointer<QObject>(context), std::make_shared<Callback>(std::move(callback))});
    }
    // Called after the value is stored, with the stored value.
    void subscribe(QObject* context, Callback callback)
    {
        didSet_.push_back({QPointer<QObject>(context), std::make_shared<Callback>(std::move(callback))});
    }

private:
    struct Subscription {
        QPointer<QObject> context;
        std::shared_ptr<Callback> callback;
    };

    static void announce(std::vector<Subscription>& list, const T& v)
    {
        std::erase_if(list, [](const Subscription& s) { return s.context.isNull(); });
        // A callback may subscribe or end subscriptions: work on a copy.
        const auto snapshot = list;
        for (const auto& s : snapshot)
            if (!s.context.isNull())
                (*s.callback)(v);
    }

    T value_{};
    std::vector<Subscription> willSet_;
    std::vector<Subscription> didSet_;
};
