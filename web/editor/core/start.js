// Handlers start their operation and do not wait for it; each operation reports its own failures
// to the user, and anything left over reaches the console.
export function startWithoutWaiting(operation, ...args) {
  Promise.resolve()
    .then(() => operation(...args))
    .catch((error) => console.error(error));
}
