"""The set's SHA256SUMS, of every file it holds so far, checked by
sha256sum -c as users check it."""


def write_checksums(plan, runner, made):
    sums = "".join(f"{made.set[name].sha256}  {name}\n" for name in made.set.names())
    made.set.write_text("SHA256SUMS", sums, "checksums")
    runner.run([plan.tools["sha256sum"], "--check", "--strict", "--quiet", "SHA256SUMS"],
               "the staged set does not pass sha256sum -c", cwd=made.set.folder)
