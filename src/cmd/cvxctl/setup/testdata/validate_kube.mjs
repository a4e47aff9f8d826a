// Validates every document of a Kubernetes YAML stream against the
// Kubernetes API schema of the kubernetes-models package.
//   node validate_kube.mjs FILE
// Prints "ok KIND NAME" or "invalid KIND NAME: REASON" per document; exits 1
// when a document is invalid or its kind is unknown.
import { readFileSync } from "node:fs";
import { loadAll } from "js-yaml";

let failed = false;
for (const doc of loadAll(readFileSync(process.argv[2], "utf8"))) {
  if (doc === null || doc === undefined) continue;
  const name = `${doc.kind} ${doc.metadata?.name}`;
  try {
    const module = await import(`kubernetes-models/${doc.apiVersion}/${doc.kind}`);
    new module[doc.kind](doc).validate();
    console.log(`ok ${name}`);
  } catch (e) {
    failed = true;
    console.log(`invalid ${name}: ${e.message}`);
  }
}
process.exit(failed ? 1 : 0);
