// Tells the user why an action could not be done: a warning toast with the
// reason, nothing when there is none ('').
import { ElMessage } from 'element-plus'

export function tellProblem(problem) {
  if (problem) ElMessage({ type: 'warning', message: String(problem) })
}
