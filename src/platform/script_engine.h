// A script engine that runs the front end's own job builders without a
// window: one classic script is loaded and one global object's `handle`
// function is called with text in and text out.
#pragma once

#include <memory>
#include <string>

#include "app/result.h"

class ScriptEngine {
  public:
    // Loads the script; a script that does not run, or does not define
    // `object`, is a failure.
    static Result<std::unique_ptr<ScriptEngine>> load(const std::string& source,
                                                      const std::string& object);
    virtual ~ScriptEngine() = default;

    // object.handle(name, request) as text. Calls are serialised: the engine
    // is not shared between threads.
    virtual Result<std::string> handle(const std::string& name, const std::string& request) = 0;
};
