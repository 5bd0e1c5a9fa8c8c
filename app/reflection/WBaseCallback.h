// Widget callbacks: a function bound to an object with up to five int arguments, which a
// widget calls when one of its events happens.
//
// WBaseCallback is the base the widget tree keeps per event; wpcallback<T> binds a member
// function of T (or a free function) and lives in a block of wpc_Pool. A widget owns the
// callbacks handed to it and releases them with delete (FreeWpc), which returns the block to
// the pool.
// Callbacks run on the main thread; the pool itself may be used from any thread.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/TotalPool.h"

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <type_traits>
#include <utility>

class BaseWidget;

// What a callback needs of the widget tree, installed by the UI framework. Until then no
// widget is current (a dependent widget is never found), no key was routed and no modifier
// is held.
struct WidgetCallbackHooks {
    // Whether Widget is a sub-widget of the widget whose callbacks are being called.
    static bool (*IsSubWidgetOfCurrent)(BaseWidget *Widget);
    // The key code of the last key event the widget tree routed.
    static int (*LastKey)();
    static bool (*Ctrl)();
    static bool (*Alt)();
    static bool (*Shift)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

class WBaseCallback : public BaseClass {
public:
    using BaseClass::call;
    // Runs the callback; true when it handled the event.
    virtual bool call() { return false; }
    // The bound function's pointer as bytes (two pointer-sized words) and the five stored
    // arguments, so that a widget can tell equal bindings apart; null for a bare record.
    virtual const unsigned char *BoundFunction() const { return nullptr; }
    virtual const intptr_t *BoundArgs() const { return nullptr; }

    unsigned int Code = 0;          // the event, set by the widget that receives the callback
    uint16_t RemoveAfterCall = 0;   // the widget releases the callback after this call
    uint16_t StopIfHandled = 0;     // after a call that answered true, no later callback runs
    BaseWidget *DependsOn = nullptr; // when set, the callback lives while this is a sub-widget
};

// HotKey: key code in the low 8 bits, and the modifiers that must be held exactly.
constexpr unsigned int KeyFilterCtrl = 1u << 8;
constexpr unsigned int KeyFilterAlt = 1u << 9;
constexpr unsigned int KeyFilterShift = 1u << 10;

// The pool every wpcallback comes from; its block size is set by InitWpcPool.
std_OnePoolType &GetWpcPool();
extern std_OnePoolType &wpc_Pool;
// Sizes the blocks of wpc_Pool to a callback, once; later calls do nothing. Thread-safe.
void InitWpcPool();

// The arguments are stored as intptr_t so that a widget or a member can travel through them;
// a bound function may take each argument as int or as intptr_t.
template <class T> class wpcallback : public WBaseCallback {
    template <class A> static constexpr bool ArgType = std::is_same_v<A, int> || std::is_same_v<A, intptr_t>;
    template <class... A> static constexpr bool Args = sizeof...(A) <= 5 && (ArgType<A> && ...);
    template <class V> static constexpr bool Value = std::is_integral_v<V> || std::is_enum_v<V> || std::is_pointer_v<V>;
    using AnyMember = void (T::*)();
    using Invoker = bool (*)(const wpcallback &);

public:
    // CallType 1 to 6: member function answering bool, with 0 to 5 arguments.
    template <class... A, class... V>
        requires(Args<A...> && sizeof...(A) == sizeof...(V) && (Value<V> && ...))
    wpcallback(T *Object, bool (T::*F)(A...), V... Values) {
        Set(Object, 1 + int(sizeof...(A)), Values...);
        Store(F);
        Run = &RunMember<bool, A...>;
    }
    // CallType 7 to 12: member function answering nothing.
    template <class... A, class... V>
        requires(Args<A...> && sizeof...(A) == sizeof...(V) && (Value<V> && ...))
    wpcallback(T *Object, void (T::*F)(A...), V... Values) {
        Set(Object, 7 + int(sizeof...(A)), Values...);
        Store(F);
        Run = &RunMember<void, A...>;
    }
    // CallType 13 to 18: free function answering bool; Object must still be set.
    template <class... A, class... V>
        requires(Args<A...> && sizeof...(A) == sizeof...(V) && (Value<V> && ...))
    wpcallback(T *Object, bool (*F)(A...), V... Values) {
        Set(Object, 13 + int(sizeof...(A)), Values...);
        Store(F);
        Run = &RunFree<bool, A...>;
    }
    // CallType 19 to 24: free function answering nothing.
    template <class... A, class... V>
        requires(Args<A...> && sizeof...(A) == sizeof...(V) && (Value<V> && ...))
    wpcallback(T *Object, void (*F)(A...), V... Values) {
        Set(Object, 19 + int(sizeof...(A)), Values...);
        Store(F);
        Run = &RunFree<void, A...>;
    }

    // Blocks of wpc_Pool, whatever size is asked: every instance has the same layout. Null
    // when memory ran out.
    static void *operator new(std::size_t) noexcept {
        static_assert(sizeof(wpcallback) <= sizeof(wpcallback<BaseClass>), "a callback must fit a pool block");
        InitWpcPool();
        return wpc_Pool.Allocate();
    }
    static void operator delete(void *Block) { wpc_Pool.Free(static_cast<unsigned char *>(Block)); }

    // False without calling anything when the object is null, the dependent widget is gone
    // (the callback then asks for its release), the key or a modifier does not match, or the
    // type is unknown; false too for functions answering nothing.
    bool call() override {
        if (Obj == nullptr) {
            return false;
        }
        if (DependsOn != nullptr && !WidgetCallbackHooks::IsSubWidgetOfCurrent(DependsOn)) {
            RemoveAfterCall = 1;
            return false;
        }
        if (HotKey != 0 && (int(HotKey & 0xFF) != WidgetCallbackHooks::LastKey() ||
                            ((HotKey & KeyFilterCtrl) != 0) != WidgetCallbackHooks::Ctrl() ||
                            ((HotKey & KeyFilterAlt) != 0) != WidgetCallbackHooks::Alt() ||
                            ((HotKey & KeyFilterShift) != 0) != WidgetCallbackHooks::Shift())) {
            return false;
        }
        if (CallType < 1 || CallType > 24 || Run == nullptr) {
            return false;
        }
        return Run(*this);
    }

    const unsigned char *BoundFunction() const override { return Func; }
    const intptr_t *BoundArgs() const override { return Params; }

    int CallType = 0;
    // The bound function's own pointer, as bytes; Run knows its type.
    alignas(AnyMember) unsigned char Func[sizeof(AnyMember)] = {};
    intptr_t Params[5] = {};
    T *Obj = nullptr;
    unsigned int HotKey = 0;

private:
    Invoker Run = nullptr;

    template <class V> static intptr_t ToParam(V Value) {
        if constexpr (std::is_pointer_v<V>) {
            return reinterpret_cast<intptr_t>(Value);
        } else {
            return static_cast<intptr_t>(Value);
        }
    }
    template <class... V> void Set(T *Object, int Type, V... Values) {
        CallType = Type;
        Obj = Object;
        int i = 0;
        ((Params[i++] = ToParam(Values)), ...);
    }
    template <class F> void Store(F Function) {
        static_assert(sizeof(F) <= sizeof Func, "every function pointer fits Func");
        std::memcpy(Func, &Function, sizeof Function);
    }
    template <class F> F Load() const {
        F Function;
        std::memcpy(&Function, Func, sizeof Function);
        return Function;
    }
    template <class R, class... A, std::size_t... I>
    static bool CallMember(const wpcallback &c, std::index_sequence<I...>) {
        auto F = c.Load<R (T::*)(A...)>();
        if constexpr (std::is_same_v<R, bool>) {
            return (c.Obj->*F)(static_cast<A>(c.Params[I])...);
        } else {
            (c.Obj->*F)(static_cast<A>(c.Params[I])...);
            return false;
        }
    }
    template <class R, class... A, std::size_t... I>
    static bool CallFree(const wpcallback &c, std::index_sequence<I...>) {
        auto F = c.Load<R (*)(A...)>();
        if constexpr (std::is_same_v<R, bool>) {
            return F(static_cast<A>(c.Params[I])...);
        } else {
            F(static_cast<A>(c.Params[I])...);
            return false;
        }
    }
    template <class R, class... A> static bool RunMember(const wpcallback &c) {
        return CallMember<R, A...>(c, std::index_sequence_for<A...>{});
    }
    template <class R, class... A> static bool RunFree(const wpcallback &c) {
        return CallFree<R, A...>(c, std::index_sequence_for<A...>{});
    }
};
