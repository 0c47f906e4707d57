// The front end's job builders, run by the script engine: the command line
// makes its tool runs with exactly the argument lists the pages make.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "app/assets.h"
#include "app/result.h"
#include "platform/script_engine.h"

// The builders' script packed into the executable at build time.
std::span<const AssetEntry> embedded_cli_scripts();

class JobScript {
  public:
    // Loads the packed script.
    static Result<JobScript> load();

    // One builder's answer: {command: [name, args, extadata], ...} or {error}.
    Result<nlohmann::json> ask(const std::string& builder, const nlohmann::json& request);

  private:
    explicit JobScript(std::unique_ptr<ScriptEngine> engine) : engine_(std::move(engine)) {}
    std::unique_ptr<ScriptEngine> engine_;
};
