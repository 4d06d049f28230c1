// A package file imported into a store: any bytes give a project or a package error,
// and a failed import leaves no project folder behind.
#include "features/projects/data/file_project_repository.h"
#include "features/projects/data/tessaro_package.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace {

struct World {
    int argc = 1;
    char arg0[6] = "fuzz";
    char* argv[2] = {arg0, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    std::filesystem::path root{dir.path().toStdString()};
    std::shared_ptr<tessaro::FileProjectRepository> store = std::make_shared<tessaro::FileProjectRepository>(
        tessaro::FileProjectRepository::AfterLoad{}, [this] { return root; });
};

World& world() {
    static World* w = new World;
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaro;
    World& w = world();
    const auto pkg = w.root / "in.tessaro";
    std::ofstream(pkg, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
    try {
        const PackageImport imported = test::runTask(TessaroPackage::importPackage(pkg.string(), w.store));
        test::runTask(w.store->remove(imported.project->id()));
    } catch (const TessaroPackageException&) {
    }
    // Nothing of an import stays behind once its project is removed or the import failed.
    if (std::filesystem::directory_iterator(w.root / "projects") != std::filesystem::directory_iterator()) {
        std::abort();
    }
    return 0;
}
