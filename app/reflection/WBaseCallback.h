// Widget callbacks: a function bound to an object with up to five int arguments, which a
// widget calls when one of its events happens.
//
// WBaseCallback is the base the widget tree keeps per event; wpcallback<T> binds a member
// function of T (or a free function) and lives in a block of wpc_Pool. A widget owns the
// callbacks handed to it and releases them with delete, which returns the block to the pool.
// Callbacks run on the main thread; the pool itself may be used from any thread.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/TotalPool.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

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
};

class WBaseCallback : public BaseClass {
public:
    using BaseClass::call;
    // Runs the callback; true when it handled the event.
    virtual bool call() { return false; }

    unsigned int Code = 0;          // the event, set by the widget that receives the callback
    uint16_t RemoveAfterCall = 0;   // the widget releases the callback after this call
    uint16_t StopIfHandled = 0;     // after a call that answered true, no later callback runs
    BaseWidget *DependsOn = nullptr; // when set, the callback lives while this is a sub-widget
};

// HotKey: key code in the low 8 bits, and the modifiers that must be held exactly.
constexpr unsigned int HotKeyCtrl = 1u << 8;
constexpr unsigned int HotKeyAlt = 1u << 9;
constexpr unsigned int HotKeyShift = 1u << 10;

// The pool every wpcallback comes from; its block size is set by InitWpcPool.
std_OnePoolType &GetWpcPool();
extern std_OnePoolType &wpc_Pool;
// Sizes the blocks of wpc_Pool to a callback, once; later calls do nothing. Thread-safe.
void InitWpcPool();

template <class T> class wpcallback : public WBaseCallback {
    template <class... A> static constexpr bool IntArgs = sizeof...(A) <= 5 && (std::is_same_v<A, int> && ...);
    using AnyMember = void (T::*)();

public:
    // CallType 1 to 6: member function answering bool, with 0 to 5 int arguments.
    template <class... A, class... V>
        requires(IntArgs<A...> && sizeof...(A) == sizeof...(V))
    wpcallback(T *Object, bool (T::*F)(A...), V... Values) {
        Set(Object, 1 + int(sizeof...(A)), Values...);
        Store(F);
    }
    // CallType 7 to 12: member function answering nothing.
    template <class... A, class... V>
        requires(IntArgs<A...> && sizeof...(A) == sizeof...(V))
    wpcallback(T *Object, void (T::*F)(A...), V... Values) {
        Set(Object, 7 + int(sizeof...(A)), Values...);
        Store(F);
    }
    // CallType 13 to 18: free function answering bool; Object must still be set.
    template <class... A, class... V>
        requires(IntArgs<A...> && sizeof...(A) == sizeof...(V))
    wpcallback(T *Object, bool (*F)(A...), V... Values) {
        Set(Object, 13 + int(sizeof...(A)), Values...);
        Store(F);
    }
    // CallType 19 to 24: free function answering nothing.
    template <class... A, class... V>
        requires(IntArgs<A...> && sizeof...(A) == sizeof...(V))
    wpcallback(T *Object, void (*F)(A...), V... Values) {
        Set(Object, 19 + int(sizeof...(A)), Values...);
        Store(F);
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
                            ((HotKey & HotKeyCtrl) != 0) != WidgetCallbackHooks::Ctrl() ||
                            ((HotKey & HotKeyAlt) != 0) != WidgetCallbackHooks::Alt() ||
                            ((HotKey & HotKeyShift) != 0) != WidgetCallbackHooks::Shift())) {
            return false;
        }
        const int *P = Params;
        switch (CallType) {
        case 1: return (Obj->*Member<bool>())();
        case 2: return (Obj->*Member<bool, int>())(P[0]);
        case 3: return (Obj->*Member<bool, int, int>())(P[0], P[1]);
        case 4: return (Obj->*Member<bool, int, int, int>())(P[0], P[1], P[2]);
        case 5: return (Obj->*Member<bool, int, int, int, int>())(P[0], P[1], P[2], P[3]);
        case 6: return (Obj->*Member<bool, int, int, int, int, int>())(P[0], P[1], P[2], P[3], P[4]);
        case 7: (Obj->*Member<void>())(); break;
        case 8: (Obj->*Member<void, int>())(P[0]); break;
        case 9: (Obj->*Member<void, int, int>())(P[0], P[1]); break;
        case 10: (Obj->*Member<void, int, int, int>())(P[0], P[1], P[2]); break;
        case 11: (Obj->*Member<void, int, int, int, int>())(P[0], P[1], P[2], P[3]); break;
        case 12: (Obj->*Member<void, int, int, int, int, int>())(P[0], P[1], P[2], P[3], P[4]); break;
        case 13: return Free<bool>()();
        case 14: return Free<bool, int>()(P[0]);
        case 15: return Free<bool, int, int>()(P[0], P[1]);
        case 16: return Free<bool, int, int, int>()(P[0], P[1], P[2]);
        case 17: return Free<bool, int, int, int, int>()(P[0], P[1], P[2], P[3]);
        case 18: return Free<bool, int, int, int, int, int>()(P[0], P[1], P[2], P[3], P[4]);
        case 19: Free<void>()(); break;
        case 20: Free<void, int>()(P[0]); break;
        case 21: Free<void, int, int>()(P[0], P[1]); break;
        case 22: Free<void, int, int, int>()(P[0], P[1], P[2]); break;
        case 23: Free<void, int, int, int, int>()(P[0], P[1], P[2], P[3]); break;
        case 24: Free<void, int, int, int, int, int>()(P[0], P[1], P[2], P[3], P[4]); break;
        default: break;
        }
        return false;
    }

    int CallType = 0;
    // The bound function's own pointer, as bytes; CallType tells its type.
    alignas(AnyMember) unsigned char Func[sizeof(AnyMember)] = {};
    int Params[5] = {};
    T *Obj = nullptr;
    unsigned int HotKey = 0;

private:
    template <class... V> void Set(T *Object, int Type, V... Values) {
        CallType = Type;
        Obj = Object;
        int i = 0;
        ((Params[i++] = int(Values)), ...);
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
    template <class R, class... A> auto Member() const { return Load<R (T::*)(A...)>(); }
    template <class R, class... A> auto Free() const { return Load<R (*)(A...)>(); }
};
